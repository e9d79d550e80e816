/*
 * Splits UTF-8 text into the characters a reader sees and tells which of them are numerals. Pure
 * ASCII is split by hand; other text goes through an ICU break iterator kept per thread, or by
 * code point when ICU fails. The results are views into the caller's text and are valid only as
 * long as it is.
 */
#include "timecode/UserCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tallvex::timecode {

namespace {

// The cast matters where char is signed: a byte from 0x80 up would be negative there and pass as
// ASCII.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Null when ICU could not build the iterator; the thread then keeps that null and does not try
// again.
icu::BreakIterator* characterBreaker() {
    // Building a break iterator loads rule data; one per thread is built once and reused.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return breaker.get();
}

} // namespace

std::vector<std::string_view> userCharacters(std::string_view utf8) {
    std::vector<std::string_view> out;
    out.reserve(utf8.size());
    if (isAscii(utf8)) {
        // In ASCII only CR LF joins two bytes into one character.
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            std::size_t len =
                (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
            out.push_back(utf8.substr(i, len));
            i += len - 1;
        }
        return out;
    }

    icu::BreakIterator* breaker = characterBreaker();
    UErrorCode status = U_ZERO_ERROR;
    // A UText over UTF-8 reports boundaries as byte offsets, so they can cut `utf8` directly
    // below.
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (breaker == nullptr || U_FAILURE(status)) {
        utext_close(text);
        // Without ICU's rules, fall back to one character per code point.
        std::size_t i = 0;
        while (i < utf8.size()) {
            std::size_t start = i;
            UChar32 c = 0;
            // Moves `i` on even over malformed bytes, so the loop ends and no byte is lost.
            U8_NEXT(utf8.data(), i, utf8.size(), c);
            out.push_back(utf8.substr(start, i - start));
        }
        return out;
    }
    breaker->setText(text, status);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; end = breaker->next()) {
        out.push_back(
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // Leave no pointer to the caller's text inside the reused iterator.
    UText* empty = utext_openUTF8(text, "", 0, &status);
    breaker->setText(empty, status);
    utext_close(empty);
    return out;
}

// The first code point decides, so a digit with a combining mark still counts. Fractions and other
// non-decimal numerals pass too; empty or malformed text does not.
bool isNumericCharacter(std::string_view character) {
    if (character.empty()) {
        return false;
    }
    std::size_t i = 0;
    UChar32 c = 0;
    U8_NEXT(character.data(), i, character.size(), c);
    if (c < 0) {
        return false;
    }
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace tallvex::timecode
