#include "batch/pair_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "cli/commands.h"
#include "cli/signals.h"
#include "job/controls.h"

namespace corvane::tool {
namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr const platform::PathChar* kPathSeparators = L"/\\";
#else
constexpr const char* kSeparators = "/";
constexpr const platform::PathChar* kPathSeparators = u"/";
#endif

// Far beyond three paths; bounds what one line can make the tool hold.
constexpr std::size_t kLongestLine = 64 * 1024;

// What some editors put before a UTF-8 text's first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Why a line is not a pair, or nothing when it is one.
std::optional<std::string> Fields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  if (fields.size() != 3 && fields.size() != 4) {
    return "takes FIRST<TAB>SECOND<TAB>OUTPUT[<TAB>CONTROLS], not " + std::to_string(fields.size()) + " field" +
           (fields.size() == 1 ? "" : "s");
  }
  for (const std::string& field : std::span(fields).first(3)) {
    if (field.empty()) return "an empty name is not a file";
    if (field == kStandardStream) return "- is no file in a list; name the file";
  }
  return std::nullopt;
}

bool Skipped(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos || line[0] == '#';
}

class PairFile final : public PairList {
 public:
  // A list that is not a regular file (a pipe) is kept in an unlinked
  // temporary file as it is read, to be read again from there.
  PairFile(FileHandle list, std::string name, bool seekable)
      : list_(std::move(list)), name_(std::move(name)), seekable_(seekable) {}

  std::optional<Pair> Next() override {
    std::string line;
    std::vector<std::string> fields;
    while (ReadLine(line)) {
      // An ending signal stops the reading, however much the list still holds.
      if (RecordedSignal() != 0) return std::nullopt;
      const std::string where = "line " + std::to_string(lineNumber_);
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
      if (line.size() > kLongestLine) return Malformed(where + " is longer than " + std::to_string(kLongestLine) + " bytes");
      if (lineNumber_ == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
      if (Skipped(line)) continue;
      if (line.find('\0') != std::string::npos) return Malformed(where + " holds a NUL byte");
      if (const auto why = Fields(line, fields)) return Malformed(where + " " + *why);
      if (Controls checked; fields.size() == 4) {
        if (const auto why = SetControls(checked, fields[3])) return Malformed(where + " " + *why);
      }
      Pair pair{where, platform::ArgumentFromText(fields[0]), platform::ArgumentFromText(fields[1]),
                platform::ArgumentFromText(fields[2]), fields.size() == 4 ? fields[3] : std::string()};
      if (!pair.first.path || !pair.second.path || !pair.output.path) {
        return Malformed(where + " names a file in bytes that are not UTF-8");
      }
      ++given_;
      return pair;
    }
    if (error().empty() && given_ < expected() && RecordedSignal() == 0) {
      Fail(name_ + " ends at line " + std::to_string(lineNumber_) + ", with " + std::to_string(given_) + " of the " +
               std::to_string(expected()) + " pairs it held when checked",
           false);
    }
    return std::nullopt;
  }

  bool Rewind() override {
    lineNumber_ = 0;
    given_ = 0;
    atEnd_ = false;
    if (!seekable_) {
      if (!spool_) return atEnd_ = true;  // not a byte came: read again, it is as empty
      if (std::fflush(spool_.get()) != 0 || std::ferror(spool_.get()) != 0) return false;
      list_ = std::move(spool_);
      seekable_ = true;
    }
    return std::fseek(list_.get(), 0, SEEK_SET) == 0;
  }

 private:
  std::nullopt_t Malformed(std::string why) {
    Fail(name_ + ": " + why, true);
    return std::nullopt;
  }

  // The next line without its newline. Reading stops two bytes past the
  // longest line (room for a CR), which Next then refuses: an endless
  // line takes neither memory nor disk past that.
  bool ReadLine(std::string& line) {
    line.clear();
    if (atEnd_) return false;
    int c;
    while ((c = std::getc(list_.get())) != EOF) {
      if (!seekable_ && !Spool(c)) return false;
      if (c == '\n') break;
      line.push_back(static_cast<char>(c));
      if (line.size() > kLongestLine + 1) break;
    }
    if (std::ferror(list_.get())) {
      Fail("cannot read " + name_ + ": " + std::strerror(errno), false);
      return false;
    }
    ++lineNumber_;
    if (c == EOF) {
      atEnd_ = true;
      return !line.empty();
    }
    return true;
  }

  bool Spool(int c) {
    if (!spool_) {
      spool_.reset(std::tmpfile());
      if (!spool_) {
        Fail("cannot keep " + name_ + " to read it twice: " + std::strerror(errno), false);
        return false;
      }
    }
    if (std::putc(c, spool_.get()) == EOF) {
      Fail("cannot keep " + name_ + " to read it twice: " + std::strerror(errno), false);
      return false;
    }
    return true;
  }

  FileHandle list_;
  FileHandle spool_;
  std::string name_;
  bool seekable_;
  bool atEnd_ = false;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t given_ = 0;  // pairs since the start
};

class OneSecond final : public PairList {
 public:
  OneSecond(const Argument& second, const Argument& folder, const std::vector<Argument>& firsts)
      : second_(second), folder_(folder), firsts_(firsts) {}

  std::optional<Pair> Next() override {
    if (next_ == firsts_.size()) return std::nullopt;
    const Argument& first = firsts_[next_++];
    const std::string name = first.text.substr(first.text.find_last_of(kSeparators) + 1);
    if (name.empty() || name == "." || name == "..") {
      Fail(first.text + " names a folder, not a file", true);
      return std::nullopt;
    }
    // The path from the names' own bytes; the text only for messages.
    const platform::PathString& folder = *folder_.path;
    const bool separated = folder.find_last_of(kPathSeparators) + 1 == folder.size();
    platform::PathString path = folder + (separated ? platform::PathString() : platform::PathString(1, '/')) +
                                first.path->substr(first.path->find_last_of(kPathSeparators) + 1);
    const std::string text = folder_.text + (separated ? "" : "/") + name;
    return Pair{first.text, first, second_, {text, std::move(path)}};
  }

  bool Rewind() override {
    next_ = 0;
    return true;
  }

 private:
  const Argument& second_;
  const Argument& folder_;
  const std::vector<Argument>& firsts_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<PairList> OpenPairFile(const Argument& list, std::string& error) {
  FileHandle file(platform::OpenFile(list.path->c_str(), "rb"));
  if (!file) {
    error = "cannot open " + list.text + ": " + std::strerror(errno);
    return nullptr;
  }
  const bool seekable = platform::BytesLeft(file.get()).has_value();
  return std::make_unique<PairFile>(std::move(file), list.text, seekable);
}

std::unique_ptr<PairList> OneSecondPairs(const Argument& second, const Argument& folder,
                                         const std::vector<Argument>& firsts) {
  return std::make_unique<OneSecond>(second, folder, firsts);
}

}  // namespace corvane::tool
