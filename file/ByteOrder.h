// Byte order of result files: every 4-byte number is read in the file's order, decided once per file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace kvd {

inline constexpr std::uint32_t ReverseBytes(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0x0000FF00u) | ((word << 8) & 0x00FF0000u) | (word << 24);
}

// The word at bytes, reversed when the file's byte order is the reverse of the machine's.
template <bool Swap>
inline std::uint32_t LoadWord(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (Swap) {
        word = ReverseBytes(word);
    }
    return word;
}

inline std::uint32_t LoadWord(const unsigned char* bytes, bool swap) {
    return swap ? LoadWord<true>(bytes) : LoadWord<false>(bytes);
}

template <bool Swap>
inline float LoadFloat(const unsigned char* bytes) {
    return std::bit_cast<float>(LoadWord<Swap>(bytes));
}

inline float LoadFloat(const unsigned char* bytes, bool swap) { return std::bit_cast<float>(LoadWord(bytes, swap)); }

inline std::int32_t LoadInt32(const unsigned char* bytes, bool swap) {
    return static_cast<std::int32_t>(LoadWord(bytes, swap));
}

// Ways to reverse four words at a time, from bytes to out: with the instructions the build may use
// everywhere (SSE2's shifts and word shuffles, SSSE3's byte shuffle where the build may use it,
// NEON's byte reversal), and on x86-64 builds without SSSE3 also with its byte shuffle, which the
// machine is asked for once (MachineHasSsse3) and which only code built for it may call.
struct PlainReverse {
    static constexpr bool kWide = false;
    static void Four(const unsigned char*, unsigned char*) {}
};

#if defined(__SSE2__)
struct WideReverse {
    static constexpr bool kWide = true;
    static void Four(const unsigned char* bytes, unsigned char* out) {
        __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
#if defined(__SSSE3__)
        words = _mm_shuffle_epi8(words, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
#else
        // Bytes swapped within each 16-bit half, then the halves swapped.
        words = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
        words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xB1), 0xB1);
#endif
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
    }
};
#elif defined(__ARM_NEON)
struct WideReverse {
    static constexpr bool kWide = true;
    static void Four(const unsigned char* bytes, unsigned char* out) { vst1q_u8(out, vrev32q_u8(vld1q_u8(bytes))); }
};
#else
using WideReverse = PlainReverse;
#endif

#if defined(__x86_64__) && defined(__SSE2__) && !defined(__SSSE3__) && (defined(__GNUC__) || defined(__clang__))
#define KVD_SSSE3_AT_RUN_TIME 1
#include <tmmintrin.h>

// Not always_inline: it is inlined only into code built for SSSE3 (RunWithSsse3), which a function
// built without it cannot be.
struct Ssse3Reverse {
    static constexpr bool kWide = true;
    [[gnu::target("ssse3")]] static void Four(const unsigned char* bytes, unsigned char* out) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(words, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3)));
    }
};

inline bool MachineHasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3") != 0;
    return has;
}
#endif

// count words from bytes to out (which may be unaligned and must not overlap bytes), each in the
// machine's order: copied as they are, or reversed four at a time by Reverse where it can, and
// otherwise one at a time.
template <bool Swap, class Reverse = WideReverse>
[[gnu::always_inline]] inline void LoadWords(const unsigned char* bytes, std::size_t count, unsigned char* out) {
    if constexpr (!Swap) {
        std::memcpy(out, bytes, 4 * count);
    } else {
        std::size_t i = 0;
        if constexpr (Reverse::kWide) {
            if (count >= 4) {
                for (; i + 4 <= count; i += 4) {
                    Reverse::Four(bytes + 4 * i, out + 4 * i);
                }
                // The last words again, overlapping the four before, rather than one word at a time.
                if (i < count) {
                    Reverse::Four(bytes + 4 * (count - 4), out + 4 * (count - 4));
                    i = count;
                }
            }
        }
        for (; i < count; ++i) {
            const std::uint32_t word = LoadWord<true>(bytes + 4 * i);
            std::memcpy(out + 4 * i, &word, sizeof word);
        }
    }
}

// How the decoders read a file's words, one type per way: Float reads one value, Copy count of them
// to out in the machine's order. Code that decodes takes one of these as its template parameter and
// never asks the byte order itself.
template <bool Swap, class Reverse = WideReverse>
struct FileWords {
    static constexpr bool kSwap = Swap;
    [[gnu::always_inline]] static float Float(const unsigned char* bytes) { return LoadFloat<Swap>(bytes); }
    [[gnu::always_inline]] static void Copy(const unsigned char* bytes, std::size_t count, unsigned char* out) {
        LoadWords<Swap, Reverse>(bytes, count, out);
    }
};
using NativeWords = FileWords<false>;
using SwappedWords = FileWords<true>;

// The way a file's words are read: chosen once per file or per whole read (WordPathOf), never per
// value, member or step.
enum class WordPath : std::uint8_t {
    Native,        // copied as they are
    Swapped,       // reversed by WideReverse
    SwappedSsse3,  // reversed by SSSE3's byte shuffle, chosen when the program runs
};

inline WordPath WordPathOf(bool swap) {
    if (!swap) {
        return WordPath::Native;
    }
#if defined(KVD_SSSE3_AT_RUN_TIME)
    if (MachineHasSsse3()) {
        return WordPath::SwappedSsse3;
    }
#endif
    return WordPath::Swapped;
}

// How words in the other byte order are reversed on this machine: "ssse3", "sse2", "neon" or
// "portable" (one word at a time, however the compiler vectorises it).
inline const char* SwappedWordsName() {
#if defined(KVD_SSSE3_AT_RUN_TIME)
    return MachineHasSsse3() ? "ssse3" : "sse2";
#elif defined(__SSSE3__)
    return "ssse3";
#elif defined(__SSE2__)
    return "sse2";
#elif defined(__ARM_NEON)
    return "neon";
#else
    return "portable";
#endif
}

// One way's instance of a whole decode loop: Loop::Run, always_inline, inlined whole into it, so
// that nothing is chosen inside the loop.
template <class Loop, class Words, class... Args>
void RunWith(Args... args) {
    Loop::template Run<Words>(args...);
}

#if defined(KVD_SSSE3_AT_RUN_TIME)
// The same, built for SSSE3, so that the byte shuffles are inlined into the loop too instead of
// called four words at a time.
template <class Loop, class... Args>
[[gnu::target("ssse3")]] void RunWithSsse3(Args... args) {
    Loop::template Run<FileWords<true, Ssse3Reverse>>(args...);
}
#endif

// The instance of Loop::Run<Words>(Args...) for the words of path, chosen once for as many calls as
// the caller makes of it.
template <class Loop, class... Args>
auto LoopFor(WordPath path) -> void (*)(Args...) {
    switch (path) {
        case WordPath::Native:
            return &RunWith<Loop, NativeWords, Args...>;
        case WordPath::SwappedSsse3:
#if defined(KVD_SSSE3_AT_RUN_TIME)
            return &RunWithSsse3<Loop, Args...>;
#endif
        case WordPath::Swapped:
            break;
    }
    return &RunWith<Loop, SwappedWords, Args...>;
}

}  // namespace kvd
