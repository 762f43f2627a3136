/*
 * Checks describeBytes on both output forms. Text-like chunks come back quoted, with CR, LF, quote
 * and backslash escaped. Binary chunks come back as a byte count and hex, wrapped into rows of 32
 * when longer than 32.
 */
#include "transcript.hpp"

#include <gtest/gtest.h>

using namespace phonesim;

TEST(Transcript, TextQuotedBinaryAsHex) {
    auto show = [](std::string_view s) {
        // Reinterprets the view's characters as bytes; the explicit size keeps embedded zero
        // bytes.
        return describeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(show("AT##E\r\n"), "\"AT##E\\r\\n\"");
    EXPECT_EQ(show("OK\n\r"), "\"OK\\n\\r\"");
    EXPECT_EQ(show("say \"x\"\\"), "\"say \\\"x\\\"\\\\\"");
    // One odd byte in nine stays within the one-in-four limit, so the chunk stays quoted with a
    // \x01 escape.
    EXPECT_EQ(show("ab\x01" "cdefgh"), "\"ab\\x01cdefgh\"");  // mostly text
    EXPECT_EQ(show("\x81"), "[1 byte] 81");
    EXPECT_EQ(show(std::string_view("\x00\xFF", 2)), "[2 bytes] 00 FF");
    // Forty bytes exceed 32, so each row starts on a new line indented eight spaces: one row of 32
    // bytes, then one of 8.
    const std::string block(40, '\xEA');
    EXPECT_EQ(show(block), "[40 bytes]\n        " + [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += i ? " EA" : "EA";
        return s;
    }() + "\n        EA EA EA EA EA EA EA EA");
}
