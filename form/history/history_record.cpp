/*
 * Keeps a ring of timed entries, with running summaries per block and per group of them, so that
 * long stretches are summarised without visiting each entry. History stamps readings and gaps and
 * pushes them; Record numbers them consecutively, and a number modulo the capacity gives the slot.
 * Push accounts for an entry in its block and group as it stores it, and Summarise later merges
 * the whole blocks. Searches by time rely on steady times that do not decrease from entry to
 * entry.
 */
#include "history_record.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace history {

// Joins two sets of count, mean and summed squared deviations as though their values had been
// added to one. A single 2 merged with a single 4 has delta 2, giving mean 3 and squares 4 * (1 *
// 1 / 2) = 2, hence a deviation of 1.
void Moments::Merge(const Moments& other) {
    if (other.count == 0) return;
    if (count == 0) {
        *this = other;
        return;
    }
    const double total = count + other.count;
    const double delta = other.mean - mean;
    mean += delta * (other.count / total);
    // Needs the count from before the merge, so count is assigned last.
    squares += other.squares + delta * delta * (count * other.count / total);
    count = total;
}

// Divides by the count, not by one less; the clamp keeps a rounding error below zero from reaching
// the square root.
double Moments::StandardDeviation() const {
    return count < 2 ? 0.0 : std::sqrt(std::max(0.0, squares / count));
}

void Summary::Add(const Entry& entry) {
    if (entry.IsGap()) {
        ++gaps;
        return;
    }
    const std::uint16_t c = entry.Code();
    // The extremes mean nothing until a first reading sets them; the temperature has a count of
    // its own, as a reading may come without one.
    if (readings == 0) {
        minCode = maxCode = c;
        minVoltage = maxVoltage = entry.voltage;
    } else {
        minCode = std::min(minCode, c);
        maxCode = std::max(maxCode, c);
        minVoltage = std::min(minVoltage, entry.voltage);
        maxVoltage = std::max(maxVoltage, entry.voltage);
    }
    ++readings;
    code.Add(c);
    voltage.Add(entry.voltage);
    if (entry.HasCelsius()) {
        if (celsius.count == 0) {
            minCelsius = maxCelsius = entry.celsius;
        } else {
            minCelsius = std::min(minCelsius, entry.celsius);
            maxCelsius = std::max(maxCelsius, entry.celsius);
        }
        celsius.Add(entry.celsius);
    }
}

void Summary::Merge(const Summary& other) {
    gaps += other.gaps;
    if (other.readings > 0) {
        if (readings == 0) {
            minCode = other.minCode;
            maxCode = other.maxCode;
            minVoltage = other.minVoltage;
            maxVoltage = other.maxVoltage;
        } else {
            minCode = std::min(minCode, other.minCode);
            maxCode = std::max(maxCode, other.maxCode);
            minVoltage = std::min(minVoltage, other.minVoltage);
            maxVoltage = std::max(maxVoltage, other.maxVoltage);
        }
        readings += other.readings;
    }
    if (other.celsius.count > 0) {
        if (celsius.count == 0) {
            minCelsius = other.minCelsius;
            maxCelsius = other.maxCelsius;
        } else {
            minCelsius = std::min(minCelsius, other.minCelsius);
            maxCelsius = std::max(maxCelsius, other.maxCelsius);
        }
    }
    // The moments are merged last: celsius.count is what tells above whether this side has
    // extremes yet, and merging earlier would mix in unset ones.
    code.Merge(other.code);
    voltage.Merge(other.voltage);
    celsius.Merge(other.celsius);
}

// A gap, or a reading without temperature, leaves kGapAfter pending. The first temperature turns a
// pending one into kGapBefore, and each temperature clears it, so at the end it stands only if
// nothing followed the gap. Gap, 20, gap, 21 leaves kPresent and kGapBefore, with first 20 and
// last 21.
void Group::Add(const Entry& entry) {
    if (entry.IsGap() || !entry.HasCelsius()) {
        flags |= kGapAfter;
        return;
    }
    const float c = entry.celsius;
    if (!(flags & kPresent)) {
        if (flags & kGapAfter) flags |= kGapBefore;
        min = max = first = c;
        flags |= kPresent;
    } else {
        min = std::min(min, c);
        max = std::max(max, c);
    }
    last = c;
    flags &= static_cast<std::uint8_t>(~kGapAfter);
}

// Rounds up to whole blocks, and to one block at least; were a block 100 entries, 250 would give
// 300 and 0 would give 100.
std::size_t Record::RoundedCapacity(std::size_t capacity) {
    return std::max<std::size_t>(1, (capacity + kBlock - 1) / kBlock) * kBlock;
}

Record::Record(std::size_t capacity)
    : capacity_(RoundedCapacity(capacity)),
      // One block more than the ring holds whole: the oldest may be partly gone.
      blocks_(capacity_ / kBlock + 1),
      groups_(capacity_ / kGroup) {}

// Takes over entries already laid out as the ring: number n must lie at n modulo the rounded
// capacity, and the array must have room for that capacity, since later pushes write into it.
Record::Record(std::unique_ptr<Entry[]> entries, std::size_t capacity, std::uint64_t first,
               std::size_t count)
    : Record(capacity) {
    entries_ = std::move(entries);
    end_ = first;
    for (std::uint64_t number = first; number < first + count; ++number) {
        Account(number, entries_[number % capacity_]);
        ++end_;
    }
    size_ = std::min(count, capacity_);
    // What went before it was never this record's to count out.
    leftBegin_ = Begin();
}

// Numbers must come in sequence: the first number of a block or group is what wipes the slot of
// its former contents.
void Record::Account(std::uint64_t number, const Entry& entry) {
    Summary& block = blocks_[(number / kBlock) % blocks_.size()];
    if (number % kBlock == 0) block = Summary{};
    block.Add(entry);
    Group& group = groups_[(number / kGroup) % groups_.size()];
    if (number % kGroup == 0) group = Group{};
    group.Add(entry);
}

void Record::Push(const Entry& entry) {
    // Left uninitialised: the pages are taken only as the record fills.
    if (!entries_) entries_.reset(new Entry[capacity_]);
    const std::uint64_t number = end_;
    if (size_ == capacity_) {
        // The oldest goes: its code stays a while, to be counted out.
        if (!left_) left_ = std::make_unique<std::uint16_t[]>(kLeftKept);
        const std::uint64_t leaving = number - capacity_;
        // The leaving entry shares its slot with the new one, so its code must be saved before the
        // store below.
        const Entry& old = entries_[leaving % capacity_];
        left_[leaving % kLeftKept] = old.IsGap() ? kLeftGap : old.Code();
        // Only the last kLeftKept codes remain readable. The test avoids an unsigned wrap below
        // zero, and the maximum never moves the start back before the one a constructor set.
        leftBegin_ = std::max(leftBegin_, leaving + 1 > kLeftKept ? leaving + 1 - kLeftKept : 0);
    }
    Account(number, entry);
    entries_[number % capacity_] = entry;
    ++end_;
    if (size_ < capacity_) ++size_;
}

std::uint16_t Record::VoltagesIndex(const std::string& reference, const std::string& supply) {
    // The pair in force is nearly always the last one added.
    for (std::size_t i = voltages_.size(); i-- > 0;) {
        if (voltages_[i].first == reference && voltages_[i].second == supply) {
            return static_cast<std::uint16_t>(i);
        }
    }
    // An index equal to kGap would make a reading look like a gap, so indices stay below it.
    if (voltages_.size() >= Entry::kGap) {
        throw std::length_error("The record holds as many voltage pairs as it can; clear it.");
    }
    voltages_.emplace_back(reference, supply);
    return static_cast<std::uint16_t>(voltages_.size() - 1);
}

Summary Record::Summarise(std::uint64_t from, std::uint64_t to) const {
    Summary summary;
    const std::uint64_t firstWhole = (from + kBlock - 1) / kBlock;
    const std::uint64_t pastWhole = to / kBlock;
    const auto add = [&summary](const Entry& entry) { summary.Add(entry); };
    // No whole block lies inside. With blocks of 100, 210 to 260 gives 3 and 2 here, and splitting
    // it would count entries twice; 250 to 720 gives 3 and 7, so entries 250 to 299, blocks 3 to
    // 6, then entries 700 to 719.
    if (firstWhole >= pastWhole) {
        ForEach(from, to, add);
        return summary;
    }
    ForEach(from, firstWhole * kBlock, add);
    for (std::uint64_t b = firstWhole; b < pastWhole; ++b) {
        summary.Merge(blocks_[b % blocks_.size()]);
    }
    if (to == end_ && to > pastWhole * kBlock) {
        // The latest block's own summary covers it up to the end.
        summary.Merge(blocks_[pastWhole % blocks_.size()]);
    } else {
        ForEach(pastWhole * kBlock, to, add);
    }
    return summary;
}

std::uint64_t Record::FirstAtOrAfter(std::int64_t steadyMicroseconds) const {
    return FirstIn(Begin(), end_, steadyMicroseconds);
}

// Guesses the place as if entries were evenly spaced, widens from there in doubling steps until
// the answer is enclosed, then halves. With times 0, 10, up to 100 and 35 sought, the guess is
// entry 3, the next step reaches entry 4 at 40, and 4 is returned. An empty range, or one wholly
// too early, gives `to`.
std::uint64_t Record::FirstAtOrAfter(std::int64_t steadyMicroseconds, std::uint64_t from,
                                     std::uint64_t to) const {
    if (from >= to) return to;
    const std::int64_t first = (*this)[from].steadyMicroseconds;
    const std::int64_t last = (*this)[to - 1].steadyMicroseconds;
    if (steadyMicroseconds <= first) return from;
    if (steadyMicroseconds > last) return to;
    // Here first < steadyMicroseconds <= last, so from < to - 1.
    const double share =
        static_cast<double>(steadyMicroseconds - first) / static_cast<double>(last - first);
    const std::uint64_t guess = std::clamp<std::uint64_t>(
        from + static_cast<std::uint64_t>(share * static_cast<double>(to - 1 - from)), from + 1,
        to - 1);
    std::uint64_t step = 1;
    if ((*this)[guess].steadyMicroseconds < steadyMicroseconds) {
        // Later: the answer lies in (low, high], high as late or `to`.
        std::uint64_t low = guess, high = guess;
        while (high < to && (*this)[high].steadyMicroseconds < steadyMicroseconds) {
            low = high;
            // Compares the distance left, so that the step cannot carry high past `to`.
            high = to - high > step ? high + step : to;
            step *= 2;
        }
        return FirstIn(low + 1, high, steadyMicroseconds);
    }
    // This one or earlier: the answer lies in (low, high], low too early.
    std::uint64_t low = guess, high = guess;
    // Stops at `from` at the latest, which the check above found too early.
    while ((*this)[low].steadyMicroseconds >= steadyMicroseconds) {
        high = low;
        low = low - from > step ? low - step : from;
        step *= 2;
    }
    return FirstIn(low + 1, high, steadyMicroseconds);
}

// Entries before low are too early, and those from high on within the range are late enough; when
// none is, the initial high comes back.
std::uint64_t Record::FirstIn(std::uint64_t low, std::uint64_t high,
                              std::int64_t steadyMicroseconds) const {
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if ((*this)[middle].steadyMicroseconds < steadyMicroseconds) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// For readings only: a gap's index is never in the table, so at() would throw std::out_of_range.
Reading Record::ReadingOf(const Entry& entry) const {
    const auto& [reference, supply] = voltages_.at(entry.voltages);
    return MakeReading(entry.sample, reference, supply);
}

// The buffer and the summaries stay as they are: numbering restarts at 0, and each block and group
// is wiped when its first entry arrives.
void Record::Clear() {
    end_ = 0;
    size_ = 0;
    leftBegin_ = 0;
    voltages_.clear();
}

std::optional<std::chrono::seconds> LengthOf(Span span) {
    switch (span) {
        case Span::LastMinute:
            return std::chrono::minutes{1};
        case Span::LastTenMinutes:
            return std::chrono::minutes{10};
        case Span::LastHour:
            return std::chrono::hours{1};
        case Span::Whole:
            break;
    }
    return std::nullopt;
}

History::History(std::size_t capacity) : record_(capacity) {}

History::History(Record record) : record_(std::move(record)) {}

namespace {

// Gives an entry that counts as a gap until the caller sets its voltages.
Entry Stamped(WallClock::time_point wall, SteadyClock::time_point steady) {
    using namespace std::chrono;
    Entry entry{};
    entry.voltages = Entry::kGap;
    // Rounded down, not toward zero: a monotonic time before the clock's
    // start (ten minutes back on a machine up for one) is negative, and
    // times on both sides of zero must keep their distances.
    entry.wallMilliseconds = floor<milliseconds>(wall.time_since_epoch()).count();
    // 1500 ns before zero becomes -2 and 500 ns after it 0, the true 2 µs apart; truncation would
    // make them 1 apart.
    entry.steadyMicroseconds = floor<microseconds>(steady.time_since_epoch()).count();
    return entry;
}

}  // namespace

void History::Add(const Reading& reading, const std::string& referenceText,
                  const std::string& supplyText, WallClock::time_point wall,
                  SteadyClock::time_point steady) {
    Entry entry = Stamped(wall, steady);
    entry.sample = reading.sample;
    entry.voltage = reading.voltage;
    entry.celsius = reading.temperature ? reading.temperature->celsius : std::nanf("");
    // May throw when the table is full, which happens before the push and so leaves the entries
    // untouched.
    entry.voltages = record_.VoltagesIndex(referenceText, supplyText);
    record_.Push(entry);
}

void History::AddGap(WallClock::time_point wall, SteadyClock::time_point steady) {
    record_.Push(Stamped(wall, steady));
}

void History::Add(const Reading* reading, const std::string& referenceText,
                  const std::string& supplyText, WallClock::time_point wall,
                  SteadyClock::time_point steady) {
    if (reading != nullptr) {
        Add(*reading, referenceText, supplyText, wall, steady);
    } else {
        AddGap(wall, steady);
    }
}

// An empty record gives 0, which by itself does not differ from an entry stamped 0.
std::int64_t History::LatestMicroseconds() const {
    return record_.Size() == 0 ? 0 : record_[record_.End() - 1].steadyMicroseconds;
}

std::uint64_t RecordIdentity::Next() {
    static std::atomic<std::uint64_t> last{0};
    // Identities start at 1; relaxed order is enough, as only their being distinct matters.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void History::Clear() {
    // Entry numbers start over after a clear, so they alone cannot tell the new contents from the
    // old.
    identity_.Renew();
    record_.Clear();
}

// Codes 2040 to 2056 span 16, and 4096 / 16 = 256 gives 8 bits. No readings or a single code gives
// 12, the same as a span of 1, which also avoids dividing by zero.
double NoiseFreeBits(const Summary& summary) {
    const int peakToPeak = summary.maxCode - summary.minCode;
    if (summary.readings == 0 || peakToPeak <= 0) return 12.0;
    return std::log2(4096.0 / peakToPeak);
}

}  // namespace history
