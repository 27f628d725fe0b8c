#include "mainform/CaptionKeys.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "analysis/Scan.h"

#ifdef KELVAST_ICU_COLLATION
#include <unicode/ucol.h>

#include <climits>
#include <cstring>
#endif

namespace kelvast {

bool TCaptionKeys::OrderAs(const QCollator& collator) const
{
    return collator.locale() == collator_.locale() && collator.caseSensitivity() == collator_.caseSensitivity() &&
           collator.numericMode() == collator_.numericMode() &&
           collator.ignorePunctuation() == collator_.ignorePunctuation();
}

namespace {

// Captions are made keys of in chunks of this many, each thread taking the
// next chunk left: a thread the system holds back holds back one chunk.
constexpr std::size_t CaptionsPerChunk = 4096;

std::size_t chunksOf(std::size_t captions)
{
    return (captions + CaptionsPerChunk - 1) / CaptionsPerChunk;
}

// Runs work(chunk, begin, end) for each chunk of [0, n), on as many threads
// as there are processors (one without a second chunk), each with a `work`
// of its own from makeWork(); rethrows the first thread's error.
template <class TMakeWork>
void inChunks(std::size_t n, const TMakeWork& makeWork)
{
    const std::size_t chunks = chunksOf(n);
    std::atomic<std::size_t> next = 0;
    const auto workThrough = [&] {
        auto work = makeWork();
        for (std::size_t chunk = next++; chunk < chunks; chunk = next++)
            work(chunk, chunk * CaptionsPerChunk, std::min(n, (chunk + 1) * CaptionsPerChunk));
    };
    const std::size_t threadCount = std::min<std::size_t>(chunks, ProcessorCount());
    if (threadCount <= 1) {
        workThrough();
        return;
    }
    std::vector<std::exception_ptr> errors(threadCount);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                try {
                    workThrough();
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
    }
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// Under the C locale Qt's collator compares UTF-16 code units, whatever its
// platform: each caption is its own key, four code units to a prefix.
class TCodeUnitKeys final : public TCaptionKeys {
public:
    TCodeUnitKeys(const QCollator& collator, const std::vector<QString>& captions)
        : TCaptionKeys(collator, captions.size()), captions_(captions)
    {
        // Each caption's text is two reads away: fetched on several threads.
        inChunks(captions.size(), [&] {
            return [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    const QString& caption = captions[i];
                    std::uint64_t prefix = 0;
                    for (qsizetype u = 0; u < 4; ++u)
                        prefix = prefix << 16 | (u < caption.size() ? caption[u].unicode() : 0u);
                    prefixes_[i] = prefix;
                }
            };
        });
    }

    int Compare(std::uint32_t a, std::uint32_t b) const override
    {
        return collator_.compare(captions_[a], captions_[b]);
    }

private:
    const std::vector<QString>& captions_;
};

#ifdef KELVAST_ICU_COLLATION

struct TCollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TIcuCollator = std::unique_ptr<UCollator, TCollatorClose>;

// An ICU collator that orders as Qt's QCollator over ICU does: the same
// locale name and the attributes Qt sets (qcollator_icu.cpp); null if one of
// them cannot be set.
TIcuCollator openAsQtDoes(const QCollator& like)
{
    const QByteArray name = like.locale().bcp47Name().toLatin1().replace('-', '_');
    UErrorCode status = U_ZERO_ERROR;
    TIcuCollator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    const std::pair<UColAttribute, UColAttributeValue> attributes[] = {
        {UCOL_NORMALIZATION_MODE, UCOL_ON},
        {UCOL_STRENGTH, like.caseSensitivity() == Qt::CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY},
        {UCOL_NUMERIC_COLLATION, like.numericMode() ? UCOL_ON : UCOL_OFF},
        {UCOL_ALTERNATE_HANDLING, like.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE},
    };
    for (const auto& [attribute, value] : attributes) {
        status = U_ZERO_ERROR;
        ucol_setAttribute(collator.get(), attribute, value, &status);
        if (U_FAILURE(status))
            return nullptr;
    }
    return collator;
}

// ICU's sort keys (ucol_getSortKey), which compare byte by byte as
// ucol_strcoll compares the texts, all in one arena. An empty caption has an
// empty key, before all others, as QCollator puts it even before a caption of
// characters ICU ignores (whose ICU key is that of an empty text).
class TIcuKeys final : public TCaptionKeys {
public:
    static std::unique_ptr<TCaptionKeys> Make(const QCollator& collator, const std::vector<QString>& captions)
    {
        if (!openAsQtDoes(collator))
            return nullptr;
        const std::size_t chunks = chunksOf(captions.size());
        std::unique_ptr<TIcuKeys> keys(new TIcuKeys(collator, captions.size()));
        std::vector<std::vector<std::uint8_t>> bytes(chunks);
        std::atomic<bool> failed = false;
        // A collator for each thread, as one is not to be shared between threads.
        inChunks(captions.size(), [&] {
            return [&, icu = openAsQtDoes(collator)](std::size_t chunk, std::size_t begin, std::size_t end) {
                if (!icu || !keys->makeChunk(*icu, captions, begin, end, bytes[chunk]))
                    failed = true;
            };
        });
        if (failed)
            return nullptr;
        std::size_t total = 0;
        for (const std::vector<std::uint8_t>& chunk : bytes)
            total += chunk.size();
        keys->bytes_.resize(total);
        std::size_t base = 0;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            std::copy(bytes[chunk].begin(), bytes[chunk].end(), keys->bytes_.begin() + static_cast<std::ptrdiff_t>(base));
            const std::size_t end = std::min(captions.size(), (chunk + 1) * CaptionsPerChunk);
            for (std::size_t i = chunk * CaptionsPerChunk; i < end; ++i)
                keys->ends_[i] += base;
            base += bytes[chunk].size();
        }
        return keys;
    }

    int Compare(std::uint32_t a, std::uint32_t b) const override
    {
        const std::size_t lengthA = ends_[a] - start(a);
        const std::size_t lengthB = ends_[b] - start(b);
        if (const int c = std::memcmp(bytes_.data() + start(a), bytes_.data() + start(b), std::min(lengthA, lengthB)))
            return c;
        return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
    }

private:
    TIcuKeys(const QCollator& collator, std::size_t captions) : TCaptionKeys(collator, captions), ends_(captions) {}

    std::size_t start(std::uint32_t index) const { return index == 0 ? 0 : ends_[index - 1]; }

    // The keys of captions [begin, end) into `part`, each one's end in it
    // into ends_ and its prefix into prefixes_; false if ICU makes none.
    bool makeChunk(const UCollator& collator, const std::vector<QString>& captions, std::size_t begin,
                   std::size_t end, std::vector<std::uint8_t>& part)
    {
        part.resize((end - begin) * 24);
        std::size_t used = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const QString& caption = captions[i];
            while (!caption.isEmpty()) {
                const auto room = static_cast<std::int32_t>(std::min<std::size_t>(part.size() - used, INT32_MAX));
                const std::int32_t length =
                    ucol_getSortKey(&collator, reinterpret_cast<const UChar*>(caption.constData()),
                                    static_cast<std::int32_t>(caption.size()), part.data() + used, room);
                if (length <= 0)
                    return false;
                if (length <= room) {
                    used += static_cast<std::size_t>(length) - 1;  // without the terminating zero
                    break;
                }
                part.resize(std::max(2 * part.size(), used + static_cast<std::size_t>(length)));
            }
            const std::size_t start = i == begin ? 0 : ends_[i - 1];
            std::uint64_t prefix = 0;
            for (std::size_t b = start; b < start + 8; ++b)
                prefix = prefix << 8 | (b < used ? part[b] : 0u);
            prefixes_[i] = prefix;
            ends_[i] = used;
        }
        part.resize(used);
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> ends_;  // key i is bytes_[ends_[i - 1], ends_[i])
};

#endif

}  // namespace

std::vector<std::uint32_t> SortedByKeys(const TCaptionKeys& keys, const std::vector<std::uint32_t>& captionIndexes)
{
    struct TKeyed {
        std::uint64_t prefix;
        std::uint32_t index;
        std::uint32_t position;
    };
    const std::size_t n = captionIndexes.size();
    std::vector<TKeyed> keyed(n);
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {keys.Prefix(captionIndexes[i]), captionIndexes[i], static_cast<std::uint32_t>(i)};
        for (std::size_t b = 0; b < 8; ++b)
            ++counts[b][keyed[i].prefix >> (8 * b) & 0xff];
    }
    // By the prefixes, a byte at a time from the last (a stable radix sort:
    // equal prefixes keep the rows' order); a byte all share is passed over.
    std::vector<TKeyed> sorted(n);
    for (std::size_t b = 0; b < 8 && n > 0; ++b) {
        std::array<std::uint32_t, 256>& starts = counts[b];
        if (starts[keyed[0].prefix >> (8 * b) & 0xff] == n)
            continue;
        std::uint32_t start = 0;
        for (std::uint32_t& count : starts)
            start += std::exchange(count, start);
        for (const TKeyed& k : keyed)
            sorted[starts[k.prefix >> (8 * b) & 0xff]++] = k;
        keyed.swap(sorted);
    }
    // Rows of one prefix by their whole keys.
    for (std::size_t begin = 0, end = 0; begin < n; begin = end) {
        for (end = begin + 1; end < n && keyed[end].prefix == keyed[begin].prefix;)
            ++end;
        if (end - begin > 1)
            std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(begin), keyed.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const TKeyed& a, const TKeyed& c) {
                          const int order = keys.Compare(a.index, c.index);
                          return order != 0 ? order < 0 : a.position < c.position;
                      });
    }
    std::vector<std::uint32_t> positions(n);
    for (std::size_t i = 0; i < n; ++i)
        positions[i] = keyed[i].position;
    return positions;
}

std::unique_ptr<TCaptionKeys> MakeCaptionKeys(const QCollator& collator, const std::vector<QString>& captions)
{
    if (collator.locale().language() == QLocale::C)
        return collator.caseSensitivity() == Qt::CaseSensitive
                   ? std::make_unique<TCodeUnitKeys>(collator, captions)
                   : nullptr;
#ifdef KELVAST_ICU_COLLATION
    return TIcuKeys::Make(collator, captions);
#else
    return nullptr;
#endif
}

}  // namespace kelvast
