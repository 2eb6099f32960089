// mirufe-talk [--mode none|mild|strong] [--seed N] [--raw] [FILE] TEXT
//
// Asks her dictionary one sentence from the shell: runs her reply lookup on
// FILE (her data folder's data.txt by default) and prints the reply line in
// the terminal's encoding, or a line telling that she would ask to be
// taught. For one of her built-in words it tells what she would do, and does
// none of it. The draws are seeded with N as the clock's seconds (default
// 1), so a run can be repeated exactly.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/random.h"
#include "conversation/lookup.h"
#include "conversation/words.h"
#include "generated/texts.h"
#include "generated/version.h"
#include "linefiles/durable.h"
#include "linefiles/linestream.h"
#include "tools/datafolder.h"
#include "tools/terminal.h"

namespace {

using namespace mirufe;

constexpr int kOk = 0;
constexpr int kTrouble = 1;  // the dictionary could not be read, or the answer not written
constexpr int kUsage = 2;    // bad usage, a file that does not exist, a TEXT CP932 cannot hold

const char kHelp[] =
    "usage: mirufe-talk [--mode none|mild|strong] [--seed N] [--raw] [FILE] TEXT\n"
    "\n"
    "Prints what Mirufe would answer to TEXT, looked up in the dictionary FILE\n"
    "exactly as her window does (FILE is read, never changed). FILE defaults to\n"
    "data.txt in her data folder, ${XDG_DATA_HOME:-~/.local/share}/mirufe.\n"
    "TEXT and the answer are in the terminal's encoding (UTF-8 in the C locale).\n"
    "For one of her built-in words it tells what she would do, and does none of it.\n"
    "\n"
    "  --mode M   how loosely she matches, as her boke buttons set it: none\n"
    "             (exact), mild (the default) or strong\n"
    "  --seed N   seeds her draws with the whole number N (default 1), as the\n"
    "             clock's second seeds them in the window\n"
    "  --raw      print her words as stored, in CP932 bytes\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 printed, 1 the dictionary could not be read, 2 bad usage,\n"
    "a FILE that does not exist, or a TEXT that CP932 cannot hold.\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "mirufe-talk: %s\nTry 'mirufe-talk --help'.\n", why.c_str());
  return kUsage;
}

// Her words in a message: as the terminal shows them, or the stored bytes.
struct Words {
  const Terminal& terminal;
  bool raw;
  std::string operator()(std::string_view cp932) const {
    return raw ? std::string(cp932) : terminal.Show(cp932);
  }
};

std::string Quoted(const Words& words, std::string_view cp932) {
  return words(texts::kQuoteOpen) + words(cp932) + words(texts::kQuoteClose);
}

// What she does for a built-in word, told in a line.
std::string Told(BuiltInWord word, const Words& words, Random& random) {
  switch (word) {
    case BuiltInWord::kFarewell:
      return "(a built-in word: she would say " + Quoted(words, texts::kSayFarewell) + " and close her window)";
    case BuiltInWord::kTime:
      return "(a built-in word: she would tell the time)";
    case BuiltInWord::kHide:
      return "(a built-in word: she would say " + Quoted(words, texts::kSayHide) + " and hide for two minutes)";
    case BuiltInWord::kRestart:
      return "(a built-in word: she would ask the computer to restart)";
    case BuiltInWord::kPowerOff:
      return "(a built-in word: she would ask the computer to switch off)";
    case BuiltInWord::kFortune:
      // The same draw as hers: the first after the reseed.
      return "(a built-in word: she would tell this fortune: " + Quoted(words, FortuneText(random.Draw() % 10)) +
             ")";
    case BuiltInWord::kNone:
      break;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();  // its reply written to a file past ulimit -f is an error, not a kill
  std::string mode = "mild";
  long long seed = 1;
  bool raw = false;
  const char* args[2] = {nullptr, nullptr};
  int count = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? kOk : kTrouble;
    }
    if (options && arg == "--version") {
      std::puts("mirufe-talk " MIRUFE_VERSION);
      return std::fflush(stdout) == 0 ? kOk : kTrouble;
    }
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--mode") {
      if (i + 1 >= argc) return Usage("--mode needs none, mild or strong");
      mode = argv[++i];
    } else if (options && arg == "--seed") {
      if (i + 1 >= argc) return Usage("--seed needs a whole number");
      char* end = nullptr;
      errno = 0;
      seed = std::strtoll(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || end == argv[i]) return Usage("--seed needs a whole number");
    } else if (options && arg == "--raw") {
      raw = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (count < 2) {
      args[count++] = argv[i];
    } else {
      return Usage("too many arguments: FILE and TEXT are all it takes");
    }
  }
  if (count == 0) return Usage("TEXT is needed");
  if (mode != "none" && mode != "mild" && mode != "strong") return Usage("--mode is none, mild or strong");

  const Terminal terminal;
  const Words words{terminal, raw};
  const char* typed = count == 2 ? args[1] : args[0];
  std::string file;
  if (count == 2) {
    file = args[0];
  } else {
    const std::string folder = DataFolder();
    if (folder.empty()) return Usage("no home folder is known: name FILE");
    file = folder + "/data.txt";
  }

  const std::optional<std::string> cp932 = terminal.Read(typed);
  if (!cp932) {
    return Usage("TEXT holds a character that CP932 cannot store (or is not " + terminal.Encoding() + ")");
  }
  const std::string& input = *cp932;

  Random random;
  random.Reseed(static_cast<std::uint32_t>(seed));  // as Talk reseeds from the clock
  std::string said;
  if (const BuiltInWord word = FindBuiltInWord(input); word != BuiltInWord::kNone) {
    // Her built-in words need no dictionary, as in her window.
    said = Told(word, words, random);
  } else if (input.empty()) {
    said = "(nothing typed: she would say " + Quoted(words, texts::kSayNotHeard) + ")";
  } else {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
      std::fprintf(stderr, "mirufe-talk: %s does not exist%s\n", file.c_str(),
                   count == 2 ? "" : " (start mirufe once to make it, or name FILE)");
      return kUsage;
    }
    const Boke boke = mode == "none" ? Boke::None : mode == "strong" ? Boke::Strong : Boke::Mild;
    Reply reply;
    try {
      LineStream dictionary(file);
      reply = FindReply(dictionary, input, boke, random);
    } catch (const FileError& e) {
      const int err = errno;
      const bool large = e.kind() == FileError::Kind::Capacity;
      std::fprintf(stderr, "mirufe-talk: %s %s", file.c_str(),
                   large ? "is larger than she can read (1 GiB)" : "cannot be read");
      if (!large && err != 0) std::fprintf(stderr, " (%s)", std::strerror(err));
      std::fputc('\n', stderr);
      return kTrouble;
    }
    said = reply.found ? words(reply.line) : "(she does not know: she would ask to be taught)";
  }
  said += '\n';
  if (std::fwrite(said.data(), 1, said.size(), stdout) != said.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "mirufe-talk: the answer could not be written (%s)\n", std::strerror(errno));
    return kTrouble;
  }
  return kOk;
}
