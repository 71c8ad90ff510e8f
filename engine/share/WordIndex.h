#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

// The words of the shared file names, so that a query is answered without
// walking every file. A query word matches a name when it occurs anywhere in
// it, in any case; since query words hold only word characters, such an
// occurrence always lies inside one word of the name, so looking through the
// distinct words of all names (far fewer than the files) finds every match.
class WordIndex {
  public:
    // Lower-case words of a name or query: runs of ASCII letters and digits
    // and of bytes from 0x80 up (the letters of UTF-8 text).
    static std::vector<std::string> Split(std::string_view text);

    // Every word occurs in the name, in any case: what Find answers, one name at a time.
    static bool Matches(const std::vector<std::string>& words, std::string_view name);

    void Add(int32_t id, std::string_view name);
    void Remove(int32_t id);
    void Clear();

    // Ids (ascending) of the names holding every one of the words; none for no words.
    std::vector<int32_t> Find(const std::vector<std::string>& words) const;

  private:
    std::vector<int32_t> Holding(const std::string& word) const;
    void BuildDictionary() const;

    std::unordered_map<std::string, std::vector<int32_t>> postings_;  // word → ids, ascending
    std::unordered_map<int32_t, std::vector<std::string>> wordsOf_;   // id → its distinct words

    // Every distinct word in one text, each behind a '\n', searched as a
    // whole: far quicker than testing the words one by one. Rebuilt on the
    // first search after a change.
    mutable bool stale_ = true;
    mutable std::string dictionary_;
    mutable std::vector<size_t> starts_;                           // where each word starts
    mutable std::vector<const std::vector<int32_t>*> postingsOf_;  // and its ids
};

}  // namespace engine
