#include "support/urlpattern/wildcard_matcher.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "support/unicode/utf8.h"

namespace support::urlpattern {
namespace {

// Searches that take more steps than this start remembering failed states; below it they need no memory.
constexpr size_t kStepsBeforeMemo = 1024;
// The memo takes one bit per element and input position; beyond this many bits the search goes without.
constexpr size_t kMaxMemoBits = size_t{1} << 28;

// Left uninitialised until pushed: the stack's inline entries cost nothing when a match needs none.
struct Choice {
    uint32_t element;
    bool pinned;  // the wildcard can only have this one length
    size_t pos;
    size_t length;
    size_t limit;
};

// A stack that keeps its first entries inline, so that matching the usual pattern allocates nothing.
class ChoiceStack {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    Choice& operator[](size_t i) { return i < inline_.size() ? inline_[i] : heap_[i - inline_.size()]; }
    Choice& back() { return (*this)[size_ - 1]; }
    void push(const Choice& c) {
        if (size_ < inline_.size()) {
            inline_[size_] = c;
        } else {
            heap_.push_back(c);
        }
        ++size_;
    }
    void pop() {
        if (size_ > inline_.size()) heap_.pop_back();
        --size_;
    }

  private:
    std::array<Choice, 8> inline_;
    std::vector<Choice> heap_;
    size_t size_ = 0;
};

class FailureMemo {
  public:
    bool active() const { return !bits_.empty(); }
    void activate(size_t elements, size_t input_size) {
        stride_ = input_size + 1;
        const size_t bits = elements * stride_;
        if (bits > kMaxMemoBits) return;
        bits_.assign(bits / 64 + 1, 0);
    }
    bool failed(size_t element, size_t pos) const {
        const size_t bit = element * stride_ + pos;
        return (bits_[bit / 64] >> (bit % 64)) & 1;
    }
    void mark(size_t element, size_t pos) {
        const size_t bit = element * stride_ + pos;
        bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }

  private:
    std::vector<uint64_t> bits_;
    size_t stride_ = 0;
};

bool at_code_point_boundary(std::string_view input, size_t end) {
    return end >= input.size() || !unicode::is_continuation_byte(static_cast<unsigned char>(input[end]));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::optional<WildcardMatcher> WildcardMatcher::build(const PartList& parts, const Options& options) {
    WildcardMatcher m;
    m.delimiter_ = options.delimiter;
    m.ignore_case_ = options.ignore_case;
    auto add_text = [&m](const std::string& text) {
        if (text.empty()) return;
        if (!m.elements_.empty() && m.elements_.back().kind == Kind::Text) {
            m.elements_.back().text += text;
        } else {
            m.elements_.push_back(Element{Kind::Text, text, -1});
        }
    };
    for (const Part& part : parts) {
        if (part.modifier != Modifier::None) return std::nullopt;
        switch (part.type) {
            case PartType::FixedText:
                add_text(part.value);
                break;
            case PartType::Regexp:
                return std::nullopt;
            case PartType::SegmentWildcard:
            case PartType::FullWildcard:
                add_text(part.prefix);
                m.elements_.push_back(
                    Element{part.type == PartType::FullWildcard ? Kind::Any : Kind::Segment, {}, -1});
                add_text(part.suffix);
                ++m.group_count_;
                break;
        }
    }
    std::ptrdiff_t tail = 0;
    for (auto it = m.elements_.rbegin(); it != m.elements_.rend(); ++it) {
        if (it->kind == Kind::Text) {
            if (tail >= 0) tail += static_cast<std::ptrdiff_t>(it->text.size());
        } else {
            it->fixed_tail = tail;
            tail = -1;
        }
    }
    return m;
}

bool WildcardMatcher::text_matches(std::string_view input, size_t pos, const std::string& text) const {
    if (input.size() - pos < text.size()) return false;
    if (text.empty()) return true;
    if (!ignore_case_) return std::memcmp(input.data() + pos, text.data(), text.size()) == 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(input[pos + i]) != ascii_lower(text[i])) return false;
    }
    return true;
}

size_t WildcardMatcher::run_limit(std::string_view input, size_t pos, Kind kind) const {
    const size_t n = input.size();
    if (kind == Kind::Segment) {
        if (delimiter_ == '\0' || pos == n) return n - pos;
        const void* found = std::memchr(input.data() + pos, delimiter_, n - pos);
        return found ? static_cast<size_t>(static_cast<const char*>(found) - input.data()) - pos : n - pos;
    }
    // "." of a regular expression stops at CR, LF, U+2028 and U+2029.
    for (size_t j = pos; j < n; ++j) {
        const unsigned char c = static_cast<unsigned char>(input[j]);
        if (c == '\n' || c == '\r') return j - pos;
        if (c == 0xE2 && j + 2 < n && static_cast<unsigned char>(input[j + 1]) == 0x80 &&
            (static_cast<unsigned char>(input[j + 2]) == 0xA8 ||
             static_cast<unsigned char>(input[j + 2]) == 0xA9)) {
            return j - pos;
        }
    }
    return n - pos;
}

bool WildcardMatcher::match(std::string_view input, std::vector<std::string_view>* groups) const {
    // The usual components ("", "https", "*") need no search.
    if (elements_.empty()) {
        if (groups) groups->clear();
        return input.empty();
    }
    if (elements_.size() == 1 && elements_[0].kind == Kind::Text) {
        if (groups) groups->clear();
        return input.size() == elements_[0].text.size() && text_matches(input, 0, elements_[0].text);
    }
    if (elements_.size() == 1 && elements_[0].kind == Kind::Any) {
        if (run_limit(input, 0, Kind::Any) != input.size()) return false;
        if (groups) groups->assign(1, input);
        return true;
    }

    const size_t n = input.size();
    const size_t count = elements_.size();
    ChoiceStack stack;
    FailureMemo memo;
    size_t steps = 0;
    size_t i = 0;
    size_t pos = 0;

    // The next length to try for a wildcard after `length`, or false when there is none.
    auto next_length = [&](const Choice& c, size_t& length) {
        if (c.pinned) return false;
        if (elements_[c.element].kind == Kind::Any) {
            while (length > 0) {
                --length;
                if (at_code_point_boundary(input, c.pos + length)) return true;
            }
            return false;
        }
        while (length < c.limit) {
            ++length;
            if (at_code_point_boundary(input, c.pos + length)) return true;
        }
        return false;
    };

    while (true) {
        bool failed = false;
        if (i == count) {
            if (pos == n) break;
            failed = true;
        } else if (memo.active() && memo.failed(i, pos)) {
            failed = true;
        } else {
            if (!memo.active() && ++steps > kStepsBeforeMemo) memo.activate(count, n);
            const Element& e = elements_[i];
            if (e.kind == Kind::Text) {
                if (text_matches(input, pos, e.text)) {
                    pos += e.text.size();
                    ++i;
                    continue;
                }
                failed = true;
            } else {
                Choice c{};
                c.element = static_cast<uint32_t>(i);
                c.pos = pos;
                c.limit = run_limit(input, pos, e.kind);
                const size_t min_length = e.kind == Kind::Segment ? 1 : 0;
                bool found = false;
                if (e.fixed_tail >= 0) {
                    // Only fixed text follows: the wildcard must end where that text begins.
                    c.pinned = true;
                    const size_t tail = static_cast<size_t>(e.fixed_tail);
                    if (n - pos >= tail) {
                        c.length = n - pos - tail;
                        found = c.length >= min_length && c.length <= c.limit &&
                                at_code_point_boundary(input, pos + c.length);
                    }
                } else if (e.kind == Kind::Any) {
                    c.length = c.limit + 1;
                    found = next_length(c, c.length);
                } else {
                    c.length = 0;
                    found = next_length(c, c.length);
                }
                if (found) {
                    stack.push(c);
                    pos += c.length;
                    ++i;
                    continue;
                }
                if (memo.active()) memo.mark(i, pos);
                failed = true;
            }
        }
        if (!failed) continue;
        // Back to the most recent wildcard that has another length left.
        bool resumed = false;
        while (!stack.empty()) {
            Choice& c = stack.back();
            size_t length = c.length;
            if (next_length(c, length)) {
                c.length = length;
                i = c.element + 1;
                pos = c.pos + length;
                resumed = true;
                break;
            }
            if (memo.active()) memo.mark(c.element, c.pos);
            stack.pop();
        }
        if (!resumed) return false;
    }
    if (groups) {
        groups->clear();
        for (size_t k = 0; k < stack.size(); ++k)
            groups->push_back(input.substr(stack[k].pos, stack[k].length));
    }
    return true;
}

}  // namespace support::urlpattern
