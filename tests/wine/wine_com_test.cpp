// Under Wine: COM1 of the tree's prefix reaches a native peer on a
// pseudo-terminal, which answers every byte with that byte plus one.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WineComPort, ExchangesBytesWithANativePeer) {
    HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    EXPECT_TRUE(SetCommState(port, &dcb));
    COMMTIMEOUTS timeouts{};
    // Only a total timeout is set, so each ReadFile waits until the requested bytes arrive or 3
    // seconds pass.
    timeouts.ReadTotalTimeoutConstant = 3000;
    EXPECT_TRUE(SetCommTimeouts(port, &timeouts));

    // Includes 0x00, the values on either side of 0x7F and 0xFE, so a stripped high bit or an
    // altered control byte shows up; 0xFE should come back as 0xFF.
    const unsigned char sent[] = {0x00, 0x7E, 0x80, 'a', 'b', 0xFE};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, sent, sizeof sent, &written, nullptr));
    ASSERT_EQ(written, sizeof sent);

    unsigned char got[sizeof sent] = {};
    DWORD total = 0;
    // The peer may answer in pieces, so reads continue until all six bytes have arrived, for at
    // most ten tries.
    for (int tries = 0; tries < 10 && total < sizeof got; ++tries) {
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(port, got + total, sizeof got - total, &n, nullptr));
        total += n;
    }
    ASSERT_EQ(total, sizeof sent);
    // Each received byte must equal the sent byte plus one, wrapping modulo 256 through the cast.
    for (size_t i = 0; i < sizeof sent; ++i)
        EXPECT_EQ(got[i], static_cast<unsigned char>(sent[i] + 1)) << "byte " << i;
    CloseHandle(port);
}

}  // namespace
