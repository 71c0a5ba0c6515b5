// The record of a run: every reading with its times, kept from the first,
// in blocks whose summaries make a stretch's statistics cheap. Plain C++, on
// the window thread; the History window draws from it. What a window shows
// of a record (its span, zoom, selection and histogram) is the window's own
// (history_view.h).
//
// A reading takes one 32-byte entry: its Sample, its float voltage and
// Celsius value, its two times and the index of the voltage texts it was
// computed with in a small table of distinct pairs. The Reading itself, with
// its texts, is made again from those with MakeReading when it is needed
// (export), so nothing is ever parsed back from a shown text.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "reading.h"

namespace history {

using WallClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

// One reading, or a failed one (a gap). Trivial, so that the record's
// storage is taken from the system only as it fills.
struct Entry {
    std::int64_t wallMilliseconds;    // since 1970 (UTC), for display and export
    std::int64_t steadyMicroseconds;  // the monotonic clock, for spacing
    float celsius;                    // not-a-number where there is no real result
    float voltage;
    Sample sample;
    std::uint16_t voltages;  // index into the record's voltage texts; kGap for a gap
    // The line of the log the entry was read from, from 1; 0 for a live
    // reading or a gap. It fills what would be padding, and lets a save of
    // an opened log copy the file's own lines.
    std::uint32_t line;

    static constexpr std::uint16_t kGap = 0xFFFF;

    bool IsGap() const { return voltages == kGap; }
    std::uint16_t Code() const { return SampleCode(sample); }
    bool HasCelsius() const { return celsius == celsius; }
};
static_assert(sizeof(Entry) == 32, "an entry takes 32 bytes");
static_assert(std::is_trivially_default_constructible_v<Entry>);

// Count, mean and sum of squared deviations, updated one value at a time
// (Welford) and merged by Chan's rule, so neither loses digits to a large
// mean the way a sum of squares does.
struct Moments {
    double count = 0;
    double mean = 0;
    double squares = 0;  // the sum of squared deviations from the mean

    void Add(double value) {
        count += 1;
        const double delta = value - mean;
        mean += delta / count;
        squares += delta * (value - mean);
    }
    void Merge(const Moments& other);
    // The population standard deviation; 0 for fewer than two values.
    double StandardDeviation() const;
};

// What a stretch of the record holds.
struct Summary {
    std::uint64_t readings = 0;  // entries that are not gaps
    std::uint64_t gaps = 0;
    Moments code, voltage, celsius;  // Celsius over the readings with a real result
    std::uint16_t minCode = kCodeMask, maxCode = 0;
    float minVoltage = 0, maxVoltage = 0;
    float minCelsius = 0, maxCelsius = 0;

    void Add(const Entry& entry);
    void Merge(const Summary& other);
};

// The temperatures of a run of kGroup entries, for the time plot: a pixel
// column over many entries takes its minimum and maximum from their groups.
struct Group {
    float min, max;     // of the entries with a temperature
    float first, last;  // the first and last of those
    std::uint8_t flags;
    static constexpr std::uint8_t kPresent = 1;    // any entry with a temperature
    static constexpr std::uint8_t kGapBefore = 2;  // a gap before the first of those
    static constexpr std::uint8_t kGapAfter = 4;   // a gap after the last (or, with none, any gap)

    void Add(const Entry& entry);
};

// A ring of entries numbered from 0 in the order they came; when it is full
// the oldest goes. Entries are kept in blocks of kBlock with a Summary each,
// so a stretch is summarised from its blocks and at most two partial blocks,
// and in groups of kGroup for the plot.
class Record {
  public:
    static constexpr std::size_t kBlock = 1024;
    static constexpr std::size_t kGroup = 64;
    // A week of readings at 0.5 s.
    static constexpr std::size_t kDefaultCapacity = 7 * 24 * 3600 * 2;

    // `capacity` is rounded up to whole blocks.
    explicit Record(std::size_t capacity = kDefaultCapacity);
    // A record of entries laid out elsewhere (an opened log): `entries`,
    // RoundedCapacity(capacity) of them, holds the entries numbered
    // [first, first + count) at number % that capacity; their summaries are
    // made here.
    Record(std::unique_ptr<Entry[]> entries, std::size_t capacity, std::uint64_t first,
           std::size_t count);
    // The capacity a record asked for `capacity` entries has: whole blocks.
    static std::size_t RoundedCapacity(std::size_t capacity);

    // The numbers of the entries held: [Begin, End).
    std::uint64_t Begin() const { return end_ - size_; }
    std::uint64_t End() const { return end_; }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    // Entries gone to make room since the record started.
    std::uint64_t Dropped() const { return Begin(); }
    const Entry& operator[](std::uint64_t number) const { return entries_[number % capacity_]; }
    // Calls `visit` with each entry of [from, to) in order, walking the ring
    // in at most two runs of memory.
    template <typename Visit>
    void ForEach(std::uint64_t from, std::uint64_t to, Visit visit) const {
        while (from < to) {
            const std::size_t at = static_cast<std::size_t>(from % capacity_);
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(to - from, capacity_ - at));
            for (const Entry *entry = &entries_[at], *end = entry + run; entry != end; ++entry) {
                visit(*entry);
            }
            from += run;
        }
    }

    // Appends an entry; the voltage index must come from VoltagesIndex.
    void Push(const Entry& entry);
    // The index of a (reference, supply) text pair, added when new.
    std::uint16_t VoltagesIndex(const std::string& reference, const std::string& supply);
    const std::pair<std::string, std::string>& Voltages(std::uint16_t index) const {
        return voltages_[index];
    }

    // The entries [from, to), which the record must hold.
    Summary Summarise(std::uint64_t from, std::uint64_t to) const;
    // The summary of block `number` (entries number * kBlock on) as far as
    // it has been filled.
    const Summary& Block(std::uint64_t number) const { return blocks_[number % blocks_.size()]; }
    // Calls `visit` with each of the groups [from, to) (group g the entries
    // g * kGroup on), complete ones, in order, in at most two runs of memory,
    // as ForEach walks entries.
    template <typename Visit>
    void ForEachGroup(std::uint64_t from, std::uint64_t to, Visit visit) const {
        while (from < to) {
            const std::size_t at = static_cast<std::size_t>(from % groups_.size());
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(to - from, groups_.size() - at));
            for (const Group *group = &groups_[at], *end = group + run; group != end; ++group) {
                visit(*group);
            }
            from += run;
        }
    }

    // The first entry whose monotonic time is at or after `steadyMicroseconds`.
    std::uint64_t FirstAtOrAfter(std::int64_t steadyMicroseconds) const;
    // The same among entries [from, to), which the record must hold; `to`
    // where none is as late. Looked for first where it would be were their
    // times evenly spaced, then in steps that double from there: a walk
    // along the record a pixel column at a time reads a few entries at each
    // column's edge, not a search's worth across the whole ring.
    std::uint64_t FirstAtOrAfter(std::int64_t steadyMicroseconds, std::uint64_t from,
                                 std::uint64_t to) const;

    // The codes of the latest entries the ring let go, so that a histogram
    // of a stretch can count them out: entries [LeftBegin(), Begin()),
    // at most kLeftKept of them.
    static constexpr std::size_t kLeftKept = 4096;
    static constexpr std::uint16_t kLeftGap = 0xFFFF;
    std::uint64_t LeftBegin() const { return leftBegin_; }
    // The code of entry `number` of those, or kLeftGap for a gap.
    std::uint16_t LeftCode(std::uint64_t number) const { return left_[number % kLeftKept]; }

    // The reading of an entry that is not a gap, made again from its Sample
    // and voltage texts.
    Reading ReadingOf(const Entry& entry) const;

    void Clear();

  private:
    // Adds entry `number` to its block's summary and its group.
    void Account(std::uint64_t number, const Entry& entry);
    // The first of entries [low, high) at or after the time, or `high`.
    std::uint64_t FirstIn(std::uint64_t low, std::uint64_t high,
                          std::int64_t steadyMicroseconds) const;

    std::size_t capacity_;
    std::unique_ptr<Entry[]> entries_;  // allocated on the first entry
    std::vector<Summary> blocks_;       // block b at b % blocks_.size()
    std::vector<Group> groups_;         // group g at g % groups_.size()
    std::uint64_t end_ = 0;
    std::size_t size_ = 0;
    std::vector<std::pair<std::string, std::string>> voltages_;
    std::unique_ptr<std::uint16_t[]> left_;  // allocated when the ring first lets one go
    std::uint64_t leftBegin_ = 0;
};

// How far back the view reaches from the latest entry.
enum class Span { LastMinute, LastTenMinutes, LastHour, Whole };
inline constexpr Span kSpans[] = {Span::LastMinute, Span::LastTenMinutes, Span::LastHour,
                                  Span::Whole};
// None for the whole record.
std::optional<std::chrono::seconds> LengthOf(Span span);

inline constexpr int kCodes = 4096;

// What a History is since it was made or last cleared: no other History,
// not even one made later where a freed one was, nor this one before a
// Clear, has the same. A History moved from takes a new one.
class RecordIdentity {
  public:
    RecordIdentity() : value_(Next()) {}
    RecordIdentity(const RecordIdentity&) = delete;
    RecordIdentity& operator=(const RecordIdentity&) = delete;
    RecordIdentity(RecordIdentity&& other) noexcept : value_(std::exchange(other.value_, Next())) {}
    RecordIdentity& operator=(RecordIdentity&& other) noexcept {
        value_ = std::exchange(other.value_, Next());
        return *this;
    }
    void Renew() { value_ = Next(); }
    std::uint64_t Value() const { return value_; }

  private:
    static std::uint64_t Next();
    std::uint64_t value_;
};

// The record of one board, known by its identity: readings and failed
// readings as the window hears them, each stamped with both clocks. A view
// of it, its counts and a save hold its Identity and see when it is cleared.
class History {
  public:
    explicit History(std::size_t capacity = Record::kDefaultCapacity);
    // The history of a record made elsewhere (an opened log).
    explicit History(Record record);

    // A reading as shown, with the voltage texts it was computed with.
    void Add(const Reading& reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall,
             SteadyClock::time_point steady);
    // A failed reading.
    void AddGap(WallClock::time_point wall, SteadyClock::time_point steady);
    // An entry made elsewhere (a followed log's reading or gap), no earlier
    // than the latest.
    void Append(const Entry& entry) { record_.Push(entry); }
    // What the window hears: a reading, or a failed one (null), a gap.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall,
             SteadyClock::time_point steady);
    // Starts the record anew, with a new Identity.
    void Clear();
    // Which record this is: entry numbers kept with an identity name the
    // same entries only while the History has that identity.
    std::uint64_t Identity() const { return identity_.Value(); }

    const Record& Entries() const { return record_; }
    // The latest entry's monotonic time; 0 while the record is empty.
    std::int64_t LatestMicroseconds() const;

  private:
    Record record_;
    RecordIdentity identity_;
};

// Noise-free bits: log2 of 4096 over the peak-to-peak in codes; 12 when every
// code is equal.
double NoiseFreeBits(const Summary& summary);

}  // namespace history
