/*
 * Holds the start and end marks of a chosen song part and works out what that part costs against
 * the slot's byte budget. The setters clamp the marks, snap them when asked, keep them at least
 * kShortestPart apart and clear the cached Fit, which fit() rebuilds on its next call. For a
 * recording the cost is worked out from sample rates; for MIDI the converter is run.
 * placeFromStart and wholeSongFits move the marks and test them through partFits. The free
 * functions at the end turn seconds into text and into pixels and back.
 */
#include "part/choice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "audio/audio.hpp"
#include "convert.hpp"
#include "smafwriter/audio_track.hpp"

namespace part {

namespace {

// A budget no song reaches: the part's whole size, nothing dropped.
constexpr std::size_t kUnbounded = std::size_t(64) << 20;
// The least rate the drop gives a recording unless the budget forces less.
constexpr int kLeastRate = 8000;

// The melody's title as the converter makes it from the file's name.
std::string titleOf(const std::string& name) {
    // Drops the folders and the extension and keeps at most 64 bytes, so "C:\songs\tune.mid" gives
    // "tune".
    const auto slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // A name whose only dot comes first, such as ".mid", keeps that dot, since cutting there would
    // leave nothing.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    if (base.size() > 64) base.resize(64);
    return base;
}

// Rounds for the window's words, so 3.14159 gives "3.1".
std::string oneDecimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// plural(1, "note", "notes") gives "1 note"; zero and every other count take the second form, as
// in "0 notes".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Counts the dropped notes whose reason equals `why`, such as "polyphony".
std::size_t countWhy(const convert::Report& r, const char* why) {
    return static_cast<std::size_t>(
        std::count_if(r.dropped.begin(), r.dropped.end(), [why](const convert::DroppedNote& d) { return d.why == why; }));
}

}  // namespace

Choice::Choice(std::string name, std::vector<std::uint8_t> song, Strip strip, std::size_t budget)
    : name_(std::move(name)), song_(std::move(song)), strip_(std::move(strip)), budget_(budget) {
    // The end starts at the song's end, so a new Choice covers the whole song from 0.
    end_ = strip_.seconds;
}

double Choice::clamp(double seconds) const { return std::clamp(seconds, 0.0, strip_.seconds); }

// Picks the nearest bar line, and the earlier one on a tie. Example: in a 5.0 s song with bars at
// 0, 2 and 4, an end dragged to 4.7 finds 4 (0.7 away) among the bars, but the song's end is only
// 0.3 away and wins.
double Choice::snapped(double seconds, bool endMark) const {
    if (strip_.kind != SongKind::Midi || strip_.bars.empty()) return clamp(seconds);
    double best = strip_.bars.front();
    auto consider = [&](double b) {
        if (std::fabs(b - seconds) < std::fabs(best - seconds)) best = b;
    };
    for (double b : strip_.bars) consider(b);
    if (endMark) consider(strip_.seconds);
    return clamp(best);
}

void Choice::setStart(double seconds, bool snap) {
    double s = snap ? snapped(seconds, false) : clamp(seconds);
    // Leaves room for a shortest part after the start. In a song shorter than kShortestPart the
    // start stays at 0.
    s = std::min(s, std::max(0.0, strip_.seconds - kShortestPart));
    start_ = s;
    // The end is pushed forward: in a 10 s song with its end at 5, setStart(4.5) moves the end to
    // 5.5.
    if (end_ - start_ < kShortestPart) end_ = std::min(strip_.seconds, start_ + kShortestPart);
    fitValid_ = false;
}

void Choice::setEnd(double seconds, bool snap) {
    double e = snap ? snapped(seconds, true) : clamp(seconds);
    // A song shorter than kShortestPart ends at its own end.
    e = std::max(e, std::min(strip_.seconds, kShortestPart));
    end_ = e;
    // The start is pulled back: with the start at 3, setEnd(3.4) moves the start to 2.4.
    if (end_ - start_ < kShortestPart) start_ = std::max(0.0, end_ - kShortestPart);
    fitValid_ = false;
}

void Choice::setPart(double start, double length) {
    // Resetting first means neither setter pushes against the old marks.
    start_ = 0;
    end_ = strip_.seconds;
    setStart(start, false);
    // The length is added to start_ as clamped. In a 10 s song, setPart(12, 3) gives a start of 9
    // and an end of 10.
    setEnd(length > 0 ? start_ + length : strip_.seconds, false);
}

void Choice::setFadeOut(bool on) {
    fade_ = on;
    // From here on fadeOut() returns the owner's choice instead of following cutInside().
    fadeChosen_ = true;
    fitValid_ = false;
}

melodies::SongPart Choice::part() const {
    melodies::SongPart p;
    p.startSeconds = start_;
    // Always asked: a whole song chosen is kept whole, not cut to the
    // converter's ring-tone length.
    p.lengthSeconds = length();
    p.fadeOut = fadeOut();
    return p;
}

bool Choice::partFits() const {
    if (strip_.kind == SongKind::Audio) return audioFit().fits;
    try {
        // Converting with no limit drops nothing, so the size is the whole part's. A part the
        // converter refuses counts as not fitting.
        return convert::convertBytes(name_, song_, convertOptions(kUnbounded)).smaf.size() <= budget_;
    } catch (const std::exception&) {
        return false;
    }
}

bool Choice::wholeSongFits() {
    // The marks are set directly rather than through the setters, so the cached fit stays valid
    // and the fade choice is untouched. While the song is whole, cutInside() is false, so there is
    // no fade unless the owner chose one.
    const double s = start_, e = end_;
    start_ = 0;
    end_ = strip_.seconds;
    const bool fits = partFits();
    start_ = s;
    end_ = e;
    return fits;
}

void Choice::placeFromStart() {
    setPart(0, 0);
    if (partFits()) return;
    if (strip_.kind == SongKind::Audio) {
        const Fit whole = audioFit();
        // keptSeconds is how much of the whole recording fits at the rate the budget allows. A
        // refused recording keeps the whole song.
        if (!whole.refused) setEnd(whole.keptSeconds, false);
        return;
    }
    // The latest bar line up to which the part fits whole: a search over
    // the bar lines, each probe one conversion.
    std::vector<double> ends;
    for (double b : strip_.bars)
        if (b >= kShortestPart) ends.push_back(b);
    // Each end below lo fits and each end from hi on does not; the search needs a later end to fit
    // only where an earlier one does. Example: with ends 1, 2, 3 and 4 of which 1 and 2 fit, the
    // probes try 3 (fails) and then 2 (fits), leaving lo at 2 and the end at 2.
    std::size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        setEnd(ends[mid], false);
        if (partFits()) lo = mid + 1;
        else hi = mid;
    }
    // When no bar line fits, the part falls back to the shortest one from the start.
    setEnd(lo > 0 ? ends[lo - 1] : std::min(strip_.seconds, kShortestPart), false);
}

convert::Options Choice::convertOptions(std::size_t budget) const {
    convert::Options o;
    o.budget = budget;
    const melodies::SongPart p = part();
    o.startSeconds = p.startSeconds;
    o.lengthSeconds = p.lengthSeconds;
    o.endFade = p.fadeOut ? convert::Options::EndFade::Out : convert::Options::EndFade::None;
    return o;
}

const Fit& Choice::fit() {
    // Every setter clears fitValid_, so the next call sees the current marks and fade.
    if (!fitValid_) {
        fit_ = strip_.kind == SongKind::Audio ? audioFit() : midiFit();
        fitValid_ = true;
    }
    return fit_;
}

Fit Choice::audioFit() const {
    Fit f;
    f.budget = budget_;
    const std::size_t overhead = smafwriter::audioOverhead(titleOf(name_));
    // Below overhead plus 64 bytes there is no room for useful sound, and no rate is tried.
    if (budget_ < overhead + 64) {
        f.refused = true;
        f.words = "The slot has room for " + std::to_string(budget_) + " bytes, too little for any sound.";
        return f;
    }
    // Each byte holds two samples, as bytes and needed count them below.
    const std::size_t capacity = (budget_ - overhead) * 2;
    convert::Options o;
    o.audioMinRate = kLeastRate;
    const double len = length();
    int rate = 0, best = 0;
    try {
        rate = convert::audio::chooseRate(len, strip_.sourceRate, capacity, o);
        // The unlimited run gives the rate the part would have with no budget, so the words can
        // tell whether the rate was lowered.
        best = convert::audio::chooseRate(len, strip_.sourceRate, kUnbounded, o);
    } catch (const std::exception& e) {
        f.refused = true;
        f.words = e.what();
        return f;
    }
    const std::size_t room = std::min(capacity, smafwriter::audioMaxSamples(rate));
    // The small subtraction keeps an exact product such as 2.0 × 8000 from rounding up to 16001
    // through floating error.
    const auto wanted = static_cast<std::size_t>(std::ceil(len * rate - 1e-9));
    // Clearing the low bit keeps whole bytes. Example: with a 20000-byte budget and 100 bytes of
    // overhead, capacity is 39800; 6 s at 8000 Hz wants 48000 samples, so 39800 are kept, which is
    // 4.975 s, 20000 bytes, and 24100 needed.
    const std::size_t kept = std::min(wanted, room) & ~std::size_t(1);
    f.rate = rate;
    f.fits = wanted <= room;
    f.bytes = overhead + kept / 2;
    f.needed = overhead + (wanted + 1) / 2;
    f.keptSeconds = double(kept) / rate;
    if (f.fits && rate == best)
        f.words = "Plays whole at " + std::to_string(rate) + " Hz.";
    else if (f.fits)
        f.words = "Plays whole; its rate is lowered from " + std::to_string(best) + " Hz to " + std::to_string(rate) +
                  " Hz to fit.";
    else
        f.words = "Too long even at " + std::to_string(rate) + " Hz: it plays " + oneDecimal(f.keptSeconds) +
                  " s and the last " + oneDecimal(len - f.keptSeconds) + " s are cut.";
    // A part cut for length always fades. A part that fits fades only when its end lies inside the
    // song and the fade is on.
    if (!f.fits || (cutInside() && fadeOut())) f.words += " It fades out over its last second.";
    return f;
}

Fit Choice::midiFit() const {
    Fit f;
    f.budget = budget_;
    convert::Options o = convertOptions(kUnbounded);
    try {
        // The first conversion, with no limit, gives the size the whole part needs.
        convert::Result r = convert::convertBytes(name_, song_, o);
        f.needed = r.smaf.size();
        f.fits = f.needed <= budget_;
        if (!f.fits) {
            o.budget = budget_;
            // Only a part over budget is converted again at the budget, so r shows what the drop
            // will make.
            r = convert::convertBytes(name_, song_, o);
        }
        f.bytes = r.smaf.size();
        f.keptSeconds = f.fits ? length() : std::min(length(), r.report.keptSeconds);
        const std::size_t voices = countWhy(r.report, "polyphony");
        const std::size_t quiet = countWhy(r.report, "quiet overlap");
        if (f.fits) {
            f.words = "All " + plural(r.report.notesKept, "note", "notes") + " of the part fit";
        } else {
            f.words = "Does not fit whole";
            if (quiet) f.words += ": " + plural(quiet, "quiet note", "quiet notes") + " under others dropped";
            // The 0.05 s margin keeps a stop a hair before the end from being reported as lost.
            // start_ is added so the time reads as a time in the song.
            if (f.keptSeconds < length() - 0.05)
                f.words += std::string(quiet ? ";" : ":") + " it stops at " + secondsText(start_ + f.keptSeconds) +
                           ", the last " + oneDecimal(length() - f.keptSeconds) + " s are lost";
        }
        // Notes over the phone's voices are reported whether or not the part fits.
        if (voices) f.words += "; " + plural(voices, "note", "notes") + " over the phone's voices dropped";
        f.words += ".";
        if (cutInside() && fadeOut()) f.words += " It fades out before its end.";
    } catch (const std::exception& e) {
        f.refused = true;
        f.words = e.what();
    }
    return f;
}

std::string secondsText(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounding to tenths before splitting lets 59.96 become "1:00.0". Example: 75.04 gives 750
    // tenths, which is 1 minute and 150 tenths, written "1:15.0".
    const long tenths = std::lround(seconds * 10);
    const long minutes = tenths / 600;
    const long rest = tenths % 600;
    char text[32];
    if (minutes > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", minutes, rest / 10, rest % 10);
    else
        std::snprintf(text, sizeof text, "%ld.%ld", rest / 10, rest % 10);
    return text;
}

bool parseSeconds(const std::string& text, double& seconds) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += c == ',' ? '.' : c;
    if (t.empty()) return false;
    double minutes = 0;
    const auto colon = t.find(':');
    auto number = [](const std::string& s, bool whole, double& v) {
        if (s.empty()) return false;
        int dots = 0;
        for (char c : s) {
            if (c == '.') ++dots;
            else if (c < '0' || c > '9') return false;
        }
        // Minutes must be whole digits and seconds may have one dot. A lone "." is refused; "1."
        // and ".5" are accepted. A minus sign, a second colon or an empty side fails the digit
        // test.
        if (dots > (whole ? 0 : 1) || s == ".") return false;
        v = std::strtod(s.c_str(), nullptr);
        return true;
    };
    std::string secs = t;
    if (colon != std::string::npos) {
        if (!number(t.substr(0, colon), true, minutes)) return false;
        secs = t.substr(colon + 1);
    }
    double s = 0;
    if (!number(secs, false, s)) return false;
    // With minutes given, "1:75" is refused.
    if (colon != std::string::npos && s >= 60) return false;
    seconds = minutes * 60 + s;
    return true;
}

int xOf(double seconds, double total, int width) {
    if (total <= 0 || width <= 1) return 0;
    // The song's end falls on the last pixel: with 10 s on a strip 101 wide, 2.5 s lies at x 25.
    return static_cast<int>(std::lround(std::clamp(seconds / total, 0.0, 1.0) * (width - 1)));
}

double secondsAt(int x, double total, int width) {
    if (total <= 0 || width <= 1) return 0;
    // x 25 of 101 over 10 s gives back 2.5. A pixel outside the strip is clamped to the song's
    // start or end.
    return std::clamp(double(x) / (width - 1), 0.0, 1.0) * total;
}

}  // namespace part
