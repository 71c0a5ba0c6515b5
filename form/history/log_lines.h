// The lines of a log as its bytes come, in pieces of any size: each line
// handed on whole once its end has come, one longer than the longest a log
// may hold cut off (its rest let go as it comes, so that nothing a file
// holds grows the memory), and the line under way at the end of the bytes
// kept for the next. The loader's pieces and the follower read lines alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace history {

class LineSplitter {
  public:
    explicit LineSplitter(std::size_t longest) : longest_(longest) {}

    // Calls `whole(text)` for each line `bytes` ends, without its end of
    // line, and `tooLong()` for each longer than the longest; before each
    // line, stops once `going()` is false.
    template <typename Whole, typename TooLong, typename Going>
    void Feed(std::string_view bytes, Whole whole, TooLong tooLong, Going going) {
        while (!bytes.empty() && going()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            if (end == std::string_view::npos) {
                // The line goes on in the next bytes.
                if (!cut_ && pending_.size() + piece.size() > longest_) {
                    cut_ = true;
                    pending_.clear();
                }
                if (!cut_) pending_.append(piece);
                return;
            }
            bytes.remove_prefix(end + 1);
            if (cut_ || pending_.size() + piece.size() > longest_) {
                Clear();
                tooLong();
            } else if (!pending_.empty()) {
                pending_.append(piece);
                whole(std::string_view(pending_));
                pending_.clear();
            } else {
                whole(piece);
            }
        }
    }

    // Whether a line is under way, its end not yet come; whether it is too
    // long; its text so far where it is not.
    bool UnderWay() const { return cut_ || !pending_.empty(); }
    bool Cut() const { return cut_; }
    std::string_view Pending() const { return pending_; }
    // The line under way let go.
    void Clear() {
        pending_.clear();
        cut_ = false;
    }

  private:
    std::size_t longest_;
    std::string pending_;  // the line under way
    bool cut_ = false;     // it is too long; the rest of it goes
};

}  // namespace history
