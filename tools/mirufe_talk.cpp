// mirufe-talk FILE TEXT [--mode none|mild|strong] [--seed N]
//
// Asks her dictionary one sentence from the shell: runs her reply lookup on
// the dictionary FILE and prints the reply line as stored (CP932 bytes), or
// a line saying she would ask to be taught. Her built-in words (the time,
// the fortune, hiding ...) are the window's own and are not looked up.
// TEXT comes in the terminal's encoding (UTF-8). The draws are seeded with
// N as the clock's seconds (default 1), so a run can be repeated exactly.
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <string>
#include <string_view>

#include "app/random.h"
#include "conversation/lookup.h"
#include "linefiles/charset.h"
#include "linefiles/durable.h"
#include "linefiles/linestream.h"

namespace {

using namespace mirufe;

int Usage(const char* why) {
  std::fprintf(stderr,
               "mirufe-talk: %s\n"
               "usage: mirufe-talk FILE TEXT [--mode none|mild|strong] [--seed N]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreFileSizeSignal();  // its reply written to a file past ulimit -f is an error, not a kill
  std::string mode = "mild";
  long long seed = 1;
  const char* file = nullptr;
  const char* text = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      mode = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      seed = std::strtoll(argv[++i], &end, 10);
      if (errno != 0 || *end != '\0' || end == argv[i]) return Usage("--seed needs a whole number");
    } else if (arg.starts_with("--")) {
      return Usage("unknown option");
    } else if (file == nullptr) {
      file = argv[i];
    } else if (text == nullptr) {
      text = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  if (file == nullptr || text == nullptr) return Usage("FILE and TEXT are needed");
  if (mode != "none" && mode != "mild" && mode != "strong") return Usage("--mode is none, mild or strong");

  const std::optional<std::string> cp932 = Utf8ToCp932(text);
  if (!cp932) {
    std::fprintf(stderr, "mirufe-talk: TEXT holds a character that CP932 cannot store\n");
    return 2;
  }
  const std::string& input = *cp932;
  if (input.empty()) return Usage("TEXT is empty");

  Random random;
  random.Reseed(static_cast<std::uint32_t>(seed));  // as Talk reseeds from the clock
  const Boke boke = mode == "none" ? Boke::None : mode == "strong" ? Boke::Strong : Boke::Mild;
  Reply reply;
  try {
    LineStream dictionary(file);
    reply = FindReply(dictionary, input, boke, random);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mirufe-talk: %s\n", Cp932ToUtf8Lossy(e.what()).c_str());
    return 1;
  }
  if (!reply.found) {
    std::puts("(she does not know: she would ask to be taught)");
  } else {
    std::fwrite(reply.line.data(), 1, reply.line.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mirufe-talk: writing the reply failed (%s)\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
