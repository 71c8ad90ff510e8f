/*
 * Indexes file names by their lower-case words so that name queries do not test every file. Add
 * splits a name into sorted, distinct words and records word to ascending ids and id to its words.
 * Find takes the longest query word and finds every indexed word that contains it by searching one
 * '\n'-joined dictionary text. That text is rebuilt lazily after any change. It then keeps only
 * ids whose own words contain each other query word. Query words are not lowercased here, so they
 * are expected in the form Split gives.
 */
#include "engine/share/WordIndex.h"

#include <string.h>

#include <algorithm>

#include "platform/Format.h"

namespace engine {

// Only ASCII letters are lowercased, and bytes from 0x80 up are kept as they are. Example:
// "My_Song-2.MP3" gives "my", "song", "2", "mp3".
std::vector<std::string> WordIndex::Split(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        bool letter =
            (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
        if (letter) {
            word += (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Searches the whole lowercased name, so no words gives false, not true.
bool WordIndex::Matches(const std::vector<std::string>& words, std::string_view name) {
    if (words.empty()) return false;
    const std::string lower = platform::ToLowerAscii(name);
    for (const std::string& word : words)
        if (lower.find(word) == std::string::npos) return false;
    return true;
}

void WordIndex::Add(int32_t id, std::string_view name) {
    // Removing first lets a second Add for the same id replace its words instead of merging them.
    Remove(id);
    std::vector<std::string> words = Split(name);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const std::string& word : words) {
        std::vector<int32_t>& ids = postings_[word];
        // upper_bound keeps each list ascending.
        ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
    }
    wordsOf_[id] = std::move(words);
    stale_ = true;
}

void WordIndex::Remove(int32_t id) {
    auto found = wordsOf_.find(id);
    if (found == wordsOf_.end()) return;
    for (const std::string& word : found->second) {
        auto posting = postings_.find(word);
        if (posting == postings_.end()) continue;
        std::vector<int32_t>& ids = posting->second;
        auto at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at != ids.end() && *at == id) ids.erase(at);
        // A word with no ids is erased, so the dictionary never lists a word without ids.
        if (ids.empty()) postings_.erase(posting);
    }
    wordsOf_.erase(found);
    stale_ = true;
}

void WordIndex::Clear() {
    postings_.clear();
    wordsOf_.clear();
    stale_ = true;
}

// Example: words "song" and "mp3" give "\nsong\nmp3" with starts 1 and 6. The pointers into
// postings_ stay valid until postings_ changes, and every change sets stale_.
void WordIndex::BuildDictionary() const {
    dictionary_.clear();
    starts_.clear();
    postingsOf_.clear();
    for (const auto& [word, ids] : postings_) {
        dictionary_ += '\n';
        starts_.push_back(dictionary_.size());
        postingsOf_.push_back(&ids);
        dictionary_ += word;
    }
    stale_ = false;
}

std::vector<int32_t> WordIndex::Holding(const std::string& word) const {
    if (stale_) BuildDictionary();
    std::vector<int32_t> ids;
    const char* text = dictionary_.data();
    size_t at = 0;
    // A word holds no '\n', so every occurrence lies inside one dictionary word.
    while (at < dictionary_.size()) {
        const void* hit = memmem(text + at, dictionary_.size() - at, word.data(), word.size());
        if (!hit) break;
        size_t position = static_cast<size_t>(static_cast<const char*>(hit) - text);
        // The last start not after the hit names the word: for "p3", the hit at 7 is after start
        // 6, so the word is "mp3".
        size_t which = static_cast<size_t>(
            std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin() - 1);
        const std::vector<int32_t>& holders = *postingsOf_[which];
        ids.insert(ids.end(), holders.begin(), holders.end());
        // Jumps to the next word's start, so each dictionary word adds its ids once, however often
        // the query occurs in it.
        at = which + 1 < starts_.size() ? starts_[which + 1] : dictionary_.size();
    }
    // One file can hold several matching words, so its id may appear more than once before this.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<int32_t> WordIndex::Find(const std::vector<std::string>& words) const {
    if (words.empty()) return {};
    // The longest word usually narrows most; the others only filter what it found.
    std::vector<std::string> order = words;
    std::sort(order.begin(), order.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<int32_t> ids = Holding(order.front());
    // The filter keeps the ascending order Holding gave, and stops early once nothing is left.
    for (size_t i = 1; i < order.size() && !ids.empty(); ++i) {
        std::vector<int32_t> kept;
        for (int32_t id : ids) {
            const std::vector<std::string>& own = wordsOf_.at(id);
            if (std::any_of(own.begin(), own.end(), [&](const std::string& w) {
                    return w.find(order[i]) != std::string::npos;
                }))
                kept.push_back(id);
        }
        ids = std::move(kept);
    }
    return ids;
}

}  // namespace engine
