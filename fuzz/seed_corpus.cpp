// Writes the fuzzers' seed corpus: crafted files for every rule of the
// reader, and files that sox, ffmpeg and Python's wave module make here and
// now (each only when installed). Nothing comes from elsewhere.
//
// usage: corvane_seed_corpus FOLDER   (makes FOLDER/reader and FOLDER/write_path)
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "test_files.h"

namespace {

using namespace corvane::test;
namespace fs = std::filesystem;

// Mono 16-bit PCM at 22050, shared by the crafted files that vary something other than the format
// chunk; it is built before main runs.
const Bytes kFormat = Chunk("fmt ", FormatBody(1, 22050, 16));

// Returns the crafted seeds by name. A name becomes a file name, so it has to be unique here and
// usable as one. The "-other" entries repeat a format with different samples and a different
// length, so that pairs exist which mix two unlike sounds.
std::map<std::string, Bytes> CraftedFiles() {
  // 40 bytes are whole frames for mono 16-bit, stereo 8-bit and mono 32-bit float alike, so a seed
  // using them breaks no rule by its data length.
  const Bytes data = Pattern(40, 1);
  // 7 bytes, so a chunk holding them needs a pad byte before the next chunk.
  const Bytes odd = Pattern(7, 2);
  // Wrong sizes are passed in beside a correct body. In riff-size-whole-file the body makes an
  // 84-byte file, whose RIFF size should be 76, but 44 + 40 = 84 is written. In format-under-16
  // the chunk says 14 while 16 bytes follow, so its end falls two bytes early. Format lengths add
  // up from the extra bytes: 16 + 2 + 22 gives format-40.
  return {
      {"canonical-mono16", CanonicalWave(1, 22050, 16, data)},
      {"canonical-mono16-other", CanonicalWave(1, 22050, 16, Pattern(64, 9))},
      {"canonical-stereo8", CanonicalWave(2, 8000, 8, data)},
      {"canonical-stereo8-other", CanonicalWave(2, 8000, 8, Pattern(30, 4))},
      {"canonical-24bit", CanonicalWave(1, 48000, 24, Pattern(30))},
      {"short-data", CanonicalWave(1, 22050, 16, data.substr(0, 6))},
      {"list-then-data", Riff(kFormat + Chunk("LIST", "INFOISFT" + Le32(5) + "tool\0") + Chunk("data", data))},
      {"two-data-chunks", Riff(kFormat + Chunk("data", data) + Chunk("junk", "zz") + Chunk("data", odd))},
      {"odd-chunks-padded", Riff(kFormat + Chunk("note", odd) + Chunk("data", odd) + Chunk("data", data))},
      {"format-18", Riff(Chunk("fmt ", FormatBody(1, 22050, 16, 1, Le16(0))) + Chunk("data", data))},
      {"format-40", Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 1, Le16(22) + Pattern(22))) + Chunk("data", data))},
      {"format-odd", Riff(Chunk("fmt ", FormatBody(1, 22050, 16, 1, "e")) + Chunk("data", data))},
      {"format-under-16", Riff("fmt " + Le32(14) + FormatBody(1, 22050, 16) + Chunk("data", data))},
      {"riff-size-whole-file", Riff(kFormat + Chunk("data", data), 44 + 40)},
      {"riff-size-huge", Riff(kFormat + Chunk("data", data), 0xFFFFFFFF)},
      {"riff-size-small", Riff(kFormat + Chunk("data", data), 4)},
      {"data-size-huge", Riff(kFormat + "data" + Le32(0xFFFFFFF0) + data, 0xFFFFFFFF)},
      {"skip-size-huge", Riff(kFormat + Chunk("data", data) + "LIST" + Le32(0x7FFFFFFF))},
      {"empty-chunks", Riff(kFormat + Chunk("junk", "") + Chunk("junk", "") + Chunk("data", data))},
      {"truncated-chunk-header", Riff(kFormat + Chunk("data", data) + "dat")},
      {"missing-pad-at-end", Riff(kFormat + Chunk("data", odd, false))},
      {"not-riff-id", "RIFL" + CanonicalWave(1, 22050, 16, data).substr(4)},
      {"big-endian-rifx", "RIFX" + CanonicalWave(1, 22050, 16, data).substr(4)},
      {"riff-size-of-an-empty-file", Riff(kFormat + Chunk("data", data), 36)},
      {"float", Riff(Chunk("fmt ", FormatBody(1, 22050, 32, 3, Le16(0))) + Chunk("data", data))},
      {"extensible", Riff(Chunk("fmt ", FormatBody(2, 22050, 16, 0xFFFE, Le16(22) + Pattern(22))) + Chunk("data", data))},
      {"no-channels", CanonicalWave(0, 22050, 16, data)},
      {"header-cut", CanonicalWave(1, 22050, 16, data).substr(0, 30)},
      {"not-wave", "RIFF" + Le32(40) + "AVI " + Pattern(40)},
      {"junk-first", Riff(Chunk("JUNK", Bytes(28, '\0')) + kFormat + Chunk("data", data))},
      {"bext-first-odd", Riff(Chunk("bext", odd) + kFormat + Chunk("data", data))},
      {"data-before-format", Riff(Chunk("data", data) + kFormat)},
      {"rf64", Riff64(kFormat, data, Chunk("LIST", Pattern(26)))},
      {"bw64-odd", Riff64(Chunk("JUNK", Bytes(10, '\0')) + kFormat, odd, "", "BW64")},
      {"rf64-without-ds64", "RF64" + Riff(kFormat + "data" + Le32(0xFFFFFFFF) + data, 0xFFFFFFFF).substr(4)},
      {"extensible-pcm-51", Riff(Chunk("fmt ", ExtensibleFormatBody(6, 22050, 16, 16, 0x3F)) + Chunk("data", Pattern(48)))},
      {"extensible-pcm-20-in-24", Riff(Chunk("fmt ", ExtensibleFormatBody(2, 22050, 24, 20, 3)) + Chunk("data", Pattern(36)))},
      {"extensible-float", Riff(Chunk("fmt ", ExtensibleFormatBody(1, 22050, 32, 32, 4, 3)) + Chunk("data", data))},
      {"extensible-short", Riff(Chunk("fmt ", FormatBody(1, 22050, 16, 0xFFFE, Le16(0))) + Chunk("data", data))},
  };
}

// Commands that write in.wav in the current folder.
struct Made {
  // Key in the same map as the crafted files: a name used there too would replace that seed.
  const char* name;
  // Looked up before the command runs, so that a machine without it skips the seed and says so.
  const char* tool;
  // Shell text run inside the work folder. The redirection is appended to it, so it silences only
  // the last command in the text.
  const char* command;
};

// The sounds last hundredths of a second because each one is stored again in every pair it joins:
// 0.005 s at 48000 is 240 frames, or 960 bytes of stereo 16-bit samples.
constexpr Made kMade[] = {
    {"sox-mono16-22050", "sox", "sox -n -r 22050 -c 1 -b 16 in.wav synth 0.01 sine 440"},
    {"sox-mono16-22050-other", "sox", "sox -n -r 22050 -c 1 -b 16 in.wav synth 0.02 square 300"},
    {"sox-stereo8-8000", "sox", "sox -n -r 8000 -c 2 -b 8 in.wav synth 0.02 sine 300 sine 500"},
    {"sox-comment", "sox", "sox -n -r 11025 -c 1 -b 16 --comment 'odd:' in.wav synth 0.01 square 100"},
    {"ffmpeg-stereo16-48000-list", "ffmpeg",
     "ffmpeg -f lavfi -i 'sine=frequency=330:duration=0.005:sample_rate=48000' -ac 2 -c:a pcm_s16le in.wav"},
    {"ffmpeg-mono8-11025", "ffmpeg",
     "ffmpeg -f lavfi -i 'sine=frequency=200:duration=0.02:sample_rate=11025' -c:a pcm_u8 in.wav"},
    {"ffmpeg-mono16-22050-bext", "ffmpeg",
     "ffmpeg -f lavfi -i 'sine=frequency=500:duration=0.01:sample_rate=22050' -c:a pcm_s16le -write_bext 1 in.wav"},
    {"sox-51-extensible", "sox", "sox -n -r 8000 -c 6 -b 16 in.wav synth 0.005 sine 440"},
    {"sox-24bit-extensible", "sox", "sox -n -r 8000 -c 1 -b 24 in.wav synth 0.005 sine 440"},
    {"ffmpeg-rf64-auto-junk", "ffmpeg",
     "ffmpeg -f lavfi -i 'sine=duration=0.005:sample_rate=8000' -c:a pcm_s16le -rf64 auto in.wav"},
    {"ffmpeg-rf64-always", "ffmpeg",
     "ffmpeg -f lavfi -i 'sine=duration=0.005:sample_rate=8000' -c:a pcm_s16le -rf64 always in.wav"},
    {"python-stereo16-32000", "python3",
     "python3 -c \"import wave; w=wave.open('in.wav','wb'); w.setnchannels(2); w.setsampwidth(2); "
     "w.setframerate(32000); w.writeframes(bytes((i*37)%256 for i in range(400))); w.close()\""},
};

// Binary mode keeps the bytes exact, NULs and newlines included. A path that cannot be opened is
// passed over, and the caller goes on to the next seed.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A write-path input: the first file's length, the first file, the second.
Bytes PairInput(const Bytes& first, const Bytes& second) {
  // The layout has to match what Split in the write-path fuzzer takes apart. An 84-byte first file
  // gives the prefix 54 00 00 00, and the second file starts at offset 88.
  return Le32(static_cast<std::uint32_t>(first.size())) + first + second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: corvane_seed_corpus FOLDER\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  // Everything under FOLDER is deleted, inputs a fuzzer has added there included, so seeds dropped
  // from the tables do not linger. Give it a folder that holds nothing else.
  fs::remove_all(root);
  fs::create_directories(root / "reader");
  fs::create_directories(root / "write_path");

  std::map<std::string, Bytes> files = CraftedFiles();
  // Scratch space for the tools, removed again before the corpus is written.
  const fs::path work = root / "work";
  fs::create_directories(work);
  for (const Made& made : kMade) {
    if (!HaveTool(made.tool)) {
      std::printf("%s is not installed: no %s seed\n", made.tool, made.name);
      continue;
    }
    // An in.wav left by the previous command could pass for this one's result, and ffmpeg without
    // -y does not simply overwrite a file.
    fs::remove(work / "in.wav");
    // The && keeps a command from writing in.wav elsewhere when the folder cannot be entered.
    if (Shell("cd '" + work.string() + "' && " + made.command + " >/dev/null 2>&1")) {
      files[made.name] = ReadAll(work / "in.wav");
    } else {
      std::printf("%s failed: no %s seed\n", made.tool, made.name);
    }
  }
  fs::remove_all(work);

  for (const auto& [name, bytes] : files) WriteFile(root / "reader" / (name + ".wav"), bytes);
  // Every pair: same formats that mix, formats that differ, files that fail.
  int pairs = 0;
  // Pairs are ordered and include a file with itself, since the first file sets the output's
  // format and length. The 39 crafted files alone make 39 * 39 = 1521 pairs, so each added seed is
  // costly.
  for (const auto& [firstName, first] : files) {
    for (const auto& [secondName, second] : files) {
      // No .wav ending here: the input begins with a length, not with a RIFF header.
      WriteFile(root / "write_path" / (firstName + "+" + secondName), PairInput(first, second));
      ++pairs;
    }
  }
  std::printf("%zu reader seeds, %d write-path seeds in %s\n", files.size(), pairs, root.c_str());
  return 0;
}
