// mirufe-dict: her dictionary (data.txt) and monologue list (hitori.txt)
// in the user's hands: check what makes her behave unexpectedly, export to
// UTF-8 text for any editor, import it back, and repair what has one safe
// repair. Nothing here changes how the window reads or writes her files:
// reading goes by the same line rule, and writing through the same save.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated/version.h"
#include "linefiles/appender.h"
#include "linefiles/durable.h"
#include "linefiles/folderlock.h"
#include "linefiles/linelist.h"
#include "linefiles/open.h"
#include "linefiles/wholelines.h"
#include "tools/datafolder.h"
#include "tools/mirufe_dict/check.h"
#include "tools/mirufe_dict/escape.h"
#include "tools/mirufe_dict/exchange.h"
#include "tools/mirufe_dict/forget.h"
#include "tools/mirufe_dict/repair.h"

namespace {

using namespace mirufe;
using namespace mirufe::dict;

constexpr int kOk = 0;
constexpr int kFindings = 1;  // findings, or a refusal
constexpr int kUsage = 2;     // bad usage, or a file that cannot be read or written
constexpr std::size_t kShownErrors = 50;

const char kHelp[] =
    "usage: mirufe-dict COMMAND [OPTIONS] [FILE]\n"
    "\n"
    "Looks after her dictionary (data.txt: a prompt line, then its reply line)\n"
    "and her monologue list (hitori.txt: one line each), both CP932 with CR LF.\n"
    "\n"
    "commands:\n"
    "  check   report what makes her behave unexpectedly\n"
    "  export  write the dictionary as UTF-8 text, for any editor\n"
    "  import  write such text back into her file\n"
    "  repair  write a repaired copy beside the file\n"
    "  forget  take out the pairs she learned for a prompt\n"
    "\n"
    "FILE is data.txt in her data folder, ${XDG_DATA_HOME:-~/.local/share}/mirufe,\n"
    "or hitori.txt there with --monologue.\n"
    "'mirufe-dict COMMAND --help' tells more. Exit status: 0 done and nothing\n"
    "found, 1 findings or a refusal, 2 bad usage or a file that cannot be read\n"
    "or written.\n";

const char kCheckHelp[] =
    "usage: mirufe-dict check [--monologue] [FILE]\n"
    "\n"
    "Reports, as FILE:LINE:COLUMN: lines (columns count characters), what\n"
    "makes her behave unexpectedly:\n"
    "  - an empty line: she stops reading there, so what was taught after it\n"
    "    is never read (and an empty reply line before it);\n"
    "  - a file saved as UTF-8 instead of CP932, lines saved as UTF-8 in a\n"
    "    CP932 file, and bytes that are not Shift-JIS;\n"
    "  - an odd number of lines: the last prompt has no reply;\n"
    "  - lines longer than the 4096 bytes she reads of a line;\n"
    "  - a prompt that never answers in no-boke mode because an earlier one\n"
    "    answers every input it matches (the same text, or that text with\n"
    "    one of 。！？ taken off or added);\n"
    "  - a reply that is one of her built-in words (終了, 占い ...): she says\n"
    "    it and does nothing; almost always taught by accident;\n"
    "  - line breaks other than CR LF (a note: harmless).\n"
    "The last line gives the live lines, the pairs and the rank they earn.\n"
    "\n"
    "  --monologue  FILE is a monologue list (default hitori.txt)\n"
    "\n"
    "Exit status: 0 no findings (notes allowed), 1 findings, 2 trouble.\n";

const char kExportHelp[] =
    "usage: mirufe-dict export [--lines] [--monologue] [FILE]\n"
    "\n"
    "Writes FILE as UTF-8 text on standard output: each pair on one line as\n"
    "prompt, tab, reply; with --lines (and --monologue) each line on a line.\n"
    "The text ends in a line break when the file does. Every line comes out\n"
    "whole, also what she does not read (after an empty line, past 4096\n"
    "bytes), so that import gives a file with CR LF breaks back byte for\n"
    "byte (other breaks come back as CR LF, as her next save writes them).\n"
    "\n"
    "Escapes:\n"
    "  \\\\     a backslash\n"
    "  \\t     a tab\n"
    "  \\xHH   one byte (two hex digits): a byte that is no CP932 character,\n"
    "         a control byte, or a byte of a character stored in the rarer\n"
    "         of the two codes CP932 has for it\n"
    "  \\e     on its own: an empty line (she stops reading at it)\n"
    "Any other backslash is itself: import takes \\(^o^)/ as typed.\n"
    "A last prompt without a reply comes out alone, with no tab.\n"
    "\n"
    "  --lines      one line of the file on each line\n"
    "  --monologue  FILE is a monologue list (default hitori.txt); implies --lines\n";

const char kImportHelp[] =
    "usage: mirufe-dict import [--lines] [--monologue] [--append] [--force [--no-backup]] SOURCE [FILE]\n"
    "\n"
    "Reads UTF-8 text in the form export writes (SOURCE - is standard input;\n"
    "LF or CR LF breaks) and writes it to FILE as CP932 with CR LF, through\n"
    "the same atomic save the window uses. Before anything is written it\n"
    "refuses, naming SOURCE:LINE:COLUMN, a character CP932 cannot store, a\n"
    "pair with an empty side or no tab, a tab inside a field, an empty line,\n"
    "and an escaped byte that would break a line in two. The escapes are\n"
    "those of export (\\e is an empty line on purpose); any other backslash\n"
    "is itself.\n"
    "The file ends in CR LF when SOURCE ends in a line break.\n"
    "\n"
    "  --append     add the pairs (or lines) at the end of FILE, as teaching\n"
    "               her does; refused when FILE has an empty line or an odd\n"
    "               number of lines, where they could not be read as pairs\n"
    "               (--force adds them anyway)\n"
    "  --force      replace FILE when it exists (without --append, an existing\n"
    "               FILE is refused); the file replaced is kept beside it, as\n"
    "               FILE.YYYYMMDD-HHMMSS~ (nothing is written where that\n"
    "               copy cannot be made)\n"
    "  --no-backup  with --force, keep no copy\n"
    "  --lines      one line of the file on each line of SOURCE\n"
    "  --monologue  FILE is a monologue list (default hitori.txt); implies --lines\n"
    "\n"
    "Refused while mirufe runs in FILE's folder: her window adds to FILE.\n";

const char kRepairHelp[] =
    "usage: mirufe-dict repair [--monologue] [FILE]\n"
    "\n"
    "Writes a repaired copy of FILE beside it (data.txt gives data.repaired.txt)\n"
    "and says what changed; FILE itself is never changed. What has one safe\n"
    "repair is repaired:\n"
    "  - a file saved as UTF-8 is converted to CP932 (a character CP932 cannot\n"
    "    store is named, and nothing is written); so is each line saved as\n"
    "    UTF-8 in a CP932 file (one that is UTF-8 and not CP932);\n"
    "  - every line break is made CR LF;\n"
    "  - empty lines are taken out, so what was taught after them is read\n"
    "    again. Teaching adds a pair as two lines after whatever the file held,\n"
    "    so the lines after an empty line pair up from the first of them; an\n"
    "    odd line left before an empty line belongs to no pair: it is left out\n"
    "    and shown, with its text, for you to teach again.\n"
    "What has no single safe answer (a last prompt without a reply, repeated\n"
    "prompts, bytes that are not Shift-JIS, overlong lines) is left as it is\n"
    "and reported by the check of the copy that follows.\n"
    "\n"
    "  --monologue  FILE is a monologue list (default hitori.txt)\n"
    "\n"
    "Exit status: 0 repaired (or nothing to repair) and nothing left to look\n"
    "at, 1 something left out or still found, or a refusal, 2 trouble.\n";

const char kForgetHelp[] =
    "usage: mirufe-dict forget [--monologue] [--no-backup] PROMPT [FILE]\n"
    "\n"
    "Takes out of FILE every pair whose prompt is exactly PROMPT, as teaching\n"
    "stored what was typed (the prompt line and the reply after it), through\n"
    "the same atomic save the window uses, and shows what was taken out.\n"
    "The file as it was is kept beside it, as import --force keeps it\n"
    "(FILE.YYYYMMDD-HHMMSS~; --no-backup keeps none).\n"
    "Only the pairs she reads are looked at (up to an empty prompt line).\n"
    "PROMPT is UTF-8 text, with the escapes of export.\n"
    "Prompts that still answer PROMPT in no-boke mode (PROMPT with one of\n"
    "。！？ after it) are named and kept: forget them by their own text.\n"
    "\n"
    "  --monologue  take out every line that is PROMPT from a monologue list\n"
    "               (default hitori.txt)\n"
    "\n"
    "Refused while mirufe runs in FILE's folder: her window adds to FILE.\n"
    "\n"
    "Exit status: 0 taken out, 1 no prompt is PROMPT or refused (nothing\n"
    "written), 2 bad usage or a file that cannot be read or written.\n";

int Usage(const char* command, const std::string& why) {
  std::fprintf(stderr, "mirufe-dict: %s\n", why.c_str());
  std::fprintf(stderr, "Try 'mirufe-dict %s%s--help'.\n", command, *command != '\0' ? " " : "");
  return kUsage;
}

// What a line-file error means, in words for the shell.
int FileTrouble(const FileError& e, const std::string& name) {
  const int err = e.cause() >= 0 ? e.cause() : errno;
  const std::string why = err != 0 && e.kind() != FileError::Kind::Capacity
                              ? std::string(" (") + std::strerror(err) + ")"
                              : std::string();
  std::string what;
  switch (e.kind()) {
    case FileError::Kind::Open: what = "cannot be read" + why; break;
    case FileError::Kind::Capacity: what = "is larger than she can read (1 GiB)"; break;
    case FileError::Kind::Create:
      // No system reason: something other than a file is in its place.
      what = "cannot be created or replaced" + (e.cause() == 0 ? std::string(" (it is not a regular file)") : why);
      break;
    case FileError::Kind::Write:
      what = e.mayBeDamaged() ? "could not be written whole" + why +
                                    "; putting its old text back failed too, so it may hold part of the new text"
                              : "could not be written" + why + "; it is unchanged";
      break;
  }
  std::fprintf(stderr, "mirufe-dict: %s %s\n", name.c_str(), what.c_str());
  return kUsage;
}

struct Args {
  bool monologue = false, lines = false, append = false, force = false, noBackup = false, help = false;
  std::vector<std::string> files;
};

// Options may come anywhere; "--" ends them. Returns false after a usage
// message, with `status` set.
bool Parse(int argc, char** argv, const char* command, const std::vector<std::string_view>& allowed, Args& a,
           int& status) {
  bool options = true;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      a.help = true;
    } else if (options && arg.starts_with("-") && arg != "-") {
      bool known = false;
      for (const std::string_view o : allowed) known = known || o == arg;
      if (!known) {
        status = Usage(command, "unknown option " + std::string(arg) + " for " + command);
        return false;
      }
      a.monologue = a.monologue || arg == "--monologue";
      a.lines = a.lines || arg == "--lines" || arg == "--monologue";
      a.append = a.append || arg == "--append";
      a.force = a.force || arg == "--force";
      a.noBackup = a.noBackup || arg == "--no-backup";
    } else {
      a.files.emplace_back(arg);
    }
  }
  return true;
}

// FILE as given, or her file in her data folder. "" after a message when
// no home folder is known.
std::string FileArg(const Args& a, std::size_t at, const char* command) {
  if (at < a.files.size()) return a.files[at];
  const std::string folder = DataFolder();
  if (folder.empty()) {
    Usage(command, "no home folder is known, so her data folder is not either: name FILE");
    return {};
  }
  return folder + (a.monologue ? "/hitori.txt" : "/data.txt");
}

bool IsFolder(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the file import replaces is kept: beside it, named by the time,
// never over an earlier copy.
std::string BackupName(const std::string& file) {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file + "." + stamp;
  std::string name = base + "~";
  for (int n = 2; Exists(name) || IsFolder(name); ++n) name = base + "-" + std::to_string(n) + "~";
  return name;
}

// All of a file (or standard input for "-"), unchanged.
bool ReadAll(const std::string& name, std::string& out) {
  const bool stdIn = name == "-";
  std::FILE* f = stdIn ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char buf[1 << 16];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  const bool ok = !std::ferror(f);
  if (!stdIn) std::fclose(f);
  return ok;
}

void PrintMessages(const std::string& name, const std::vector<SourceMessage>& messages, const char* kind) {
  for (std::size_t k = 0; k < messages.size() && k < kShownErrors; ++k) {
    const SourceMessage& m = messages[k];
    std::fprintf(stderr, "%s:%zu:%zu: %s%s\n", name.c_str(), m.line, m.column, kind, m.text.c_str());
  }
  if (messages.size() > kShownErrors) {
    std::fprintf(stderr, "%s: and %zu more\n", name.c_str(), messages.size() - kShownErrors);
  }
}

// Keeps a regular file whole beside it (BackupName) before it is replaced;
// `kept` gets the copy's name ("" for no regular file, which the save then
// refuses by itself). False after a message when the copy cannot be made.
bool KeepCopy(const std::string& file, std::string& kept) {
  kept.clear();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  kept = BackupName(file);
  try {
    ReplaceFile(kept, ReadWhole(file));
    return true;
  } catch (const FileError& e) {
    FileTrouble(e, e.kind() == FileError::Kind::Open || e.kind() == FileError::Kind::Capacity ? file : kept);
    std::fprintf(stderr,
                 "mirufe-dict: the file as it is cannot be kept: nothing written to %s "
                 "(--no-backup writes it without a copy)\n",
                 file.c_str());
    return false;
  }
}

// Saves the new text; a copy kept for it goes again when the save fails,
// as the file is then as it was.
void SaveKept(const LineList& list, const std::string& file, const std::string& kept) {
  try {
    list.Save(file);
  } catch (const FileError&) {
    if (!kept.empty()) ::unlink(kept.c_str());
    throw;
  }
}

// Her window adds what she is taught to these files while she runs, and a
// rewrite would put back the file as it was read, without it. So a rewrite
// holds her folder from its read to its save, and is refused while she runs
// there. (Where no lock can be had, nothing can tell: it goes ahead.)
bool HoldFolder(FolderLock& lock, const std::string& file) {
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  if (lock.TryLock(folder) != FolderLock::Result::kBusy) return true;
  std::fprintf(stderr,
               "mirufe-dict: mirufe is running in %s (or another command is writing there): close her window "
               "first; nothing written to %s\n",
               folder.c_str(), file.c_str());
  return false;
}

int RunCheck(int argc, char** argv) {
  Args a;
  int status = kOk;
  if (!Parse(argc, argv, "check", {"--monologue"}, a, status)) return status;
  if (a.help) return std::fputs(kCheckHelp, stdout), kOk;
  if (a.files.size() > 1) return Usage("check", "check takes one FILE");
  const std::string file = FileArg(a, 0, "check");
  if (file.empty()) return kUsage;
  const Layout layout = a.monologue ? Layout::kLines : Layout::kPairs;
  try {
    const CheckResult result = Check(file, layout);
    Print(result, file, layout, stdout);
    return result.Problems() != 0 ? kFindings : kOk;
  } catch (const FileError& e) {
    return FileTrouble(e, file);
  }
}

int RunExport(int argc, char** argv) {
  Args a;
  int status = kOk;
  if (!Parse(argc, argv, "export", {"--monologue", "--lines"}, a, status)) return status;
  if (a.help) return std::fputs(kExportHelp, stdout), kOk;
  if (a.files.size() > 1) return Usage("export", "export takes one FILE");
  const std::string file = FileArg(a, 0, "export");
  if (file.empty()) return kUsage;
  try {
    errno = 0;
    if (!Export(file, a.lines ? Layout::kLines : Layout::kPairs, stdout)) {
      std::fprintf(stderr, "mirufe-dict: writing the text failed (%s)\n", std::strerror(errno));
      return kUsage;
    }
    return kOk;
  } catch (const FileError& e) {
    return FileTrouble(e, file);
  }
}

// What would make pairs added at the end of `file` unreadable as pairs.
bool AppendRefused(const std::string& file, Layout layout, bool force) {
  WholeLineStream stream(file);
  std::string_view line;
  WholeLineStream::Break after;
  std::size_t lines = 0, firstEmpty = static_cast<std::size_t>(-1);
  while (stream.Next(line, after)) {
    if (after == WholeLineStream::Break::kEnd && line.empty()) break;
    if (line.empty() && firstEmpty == static_cast<std::size_t>(-1)) firstEmpty = lines;
    ++lines;
  }
  if (force) return false;
  if (firstEmpty < lines) {
    std::fprintf(stderr,
                 "%s:%zu:1: an empty line: what is added goes after it and would never be read "
                 "(run 'mirufe-dict repair' first, or add --force)\n",
                 file.c_str(), firstEmpty + 1);
    return true;
  }
  if (layout == Layout::kPairs && lines % 2 != 0) {
    std::fprintf(stderr,
                 "%s:%zu:1: an odd number of lines: each prompt added would land on a reply line "
                 "(give the last prompt its reply first, or add --force)\n",
                 file.c_str(), lines);
    return true;
  }
  return false;
}

int RunImport(int argc, char** argv) {
  Args a;
  int status = kOk;
  if (!Parse(argc, argv, "import", {"--monologue", "--lines", "--append", "--force", "--no-backup"}, a, status)) return status;
  if (a.help) return std::fputs(kImportHelp, stdout), kOk;
  if (a.files.empty()) return Usage("import", "import needs a SOURCE");
  if (a.files.size() > 2) return Usage("import", "import takes SOURCE and one FILE");
  const std::string source = a.files[0];
  const std::string shownSource = source == "-" ? "(standard input)" : source;
  const std::string file = FileArg(a, 1, "import");
  if (file.empty()) return kUsage;
  const Layout layout = a.lines ? Layout::kLines : Layout::kPairs;
  // Her data folder is made by the mirufe command; a file is never made
  // in some other folder in its place.
  if (a.files.size() < 2) {
    const std::string folder = file.substr(0, file.rfind('/'));
    if (!IsFolder(folder)) {
      std::fprintf(stderr, "mirufe-dict: her data folder %s does not exist: start mirufe once to make it, or name FILE\n",
                   folder.c_str());
      return kUsage;
    }
  }

  std::string text;
  if (!ReadAll(source, text)) {
    std::fprintf(stderr, "mirufe-dict: %s cannot be read (%s)\n", shownSource.c_str(), std::strerror(errno));
    return kUsage;
  }
  ParsedSource parsed = ParseSource(text, layout, a.append);
  text = {};
  if (!parsed.errors.empty()) {
    PrintMessages(shownSource, parsed.errors, "");
    std::fprintf(stderr, "mirufe-dict: nothing written to %s\n", file.c_str());
    return kFindings;
  }
  PrintMessages(shownSource, parsed.warnings, "warning: ");
  const std::size_t n = parsed.lines;
  const std::string count = layout == Layout::kPairs
                                ? std::to_string(n / 2) + (n / 2 == 1 ? " pair" : " pairs") +
                                      (n % 2 != 0 ? " and a prompt without a reply" : "")
                                : std::to_string(n) + (n == 1 ? " line" : " lines");
  FolderLock lock;
  if (!HoldFolder(lock, file)) return kFindings;
  try {
    if (a.append) {
      if (!Exists(file)) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
          std::fprintf(stderr, "mirufe-dict: %s is a folder; nothing written\n", file.c_str());
          return kUsage;
        }
        std::fprintf(stderr, "mirufe-dict: %s does not exist; without --append, import makes it\n", file.c_str());
        return kFindings;
      }
      if (AppendRefused(file, layout, a.force)) {
        std::fprintf(stderr, "mirufe-dict: nothing written to %s\n", file.c_str());
        return kFindings;
      }
      LineAppender appender(file);
      WholeLineStream lines(WholeLineStream::InMemory{}, parsed.text);
      std::string_view line;
      WholeLineStream::Break after;
      while (lines.Next(line, after) && after != WholeLineStream::Break::kEnd) appender.Append(line);
      appender.Save();
      std::printf("%s: added %s at its end\n", file.c_str(), count.c_str());
      return kOk;
    }
    if (Exists(file) && !a.force) {
      std::fprintf(stderr, "mirufe-dict: %s exists: --force replaces it, --append adds to its end\n", file.c_str());
      return kFindings;
    }
    // The file replaced is kept, whole and as it was, before anything else
    // is written. (Something that is no regular file is not replaced: the
    // save says so.)
    std::string kept;
    const bool existed = Exists(file);
    if (existed && !a.noBackup && !KeepCopy(file, kept)) return kUsage;
    const LineList list = LineList::FromBytes(parsed.text);
    parsed.text = {};  // a large dictionary is not held three times over
    SaveKept(list, file, kept);
    if (!kept.empty()) {
      std::printf("%s: wrote %s; the file it replaced is kept as %s\n", file.c_str(), count.c_str(), kept.c_str());
    } else {
      std::printf("%s: wrote %s%s\n", file.c_str(), count.c_str(), existed ? "" : " into a new file");
    }
    return kOk;
  } catch (const FileError& e) {
    return FileTrouble(e, file);
  }
}

int RunRepair(int argc, char** argv) {
  Args a;
  int status = kOk;
  if (!Parse(argc, argv, "repair", {"--monologue"}, a, status)) return status;
  if (a.help) return std::fputs(kRepairHelp, stdout), kOk;
  if (a.files.size() > 1) return Usage("repair", "repair takes one FILE");
  const std::string file = FileArg(a, 0, "repair");
  if (file.empty()) return kUsage;
  const Layout layout = a.monologue ? Layout::kLines : Layout::kPairs;
  const std::string out = RepairedName(file);
  try {
    const std::string bytes = ReadWhole(file);
    const RepairResult r = Repair(bytes, layout);
    if (!r.refusals.empty()) {
      PrintMessages(file, r.refusals, "");
      std::fprintf(stderr,
                   "mirufe-dict: the text saved as UTF-8 holds characters CP932 cannot store; change them and repair "
                   "again. Nothing written.\n");
      return kFindings;
    }
    if (!r.Changed()) {
      std::printf("%s: nothing to repair; nothing written\n", file.c_str());
      const CheckResult left = CheckBytes(bytes, layout);
      Print(left, file, layout, stdout);
      return left.Problems() != 0 ? kFindings : kOk;
    }
    struct stat in {}, was {};
    if (::stat(out.c_str(), &was) == 0 && ::stat(file.c_str(), &in) == 0 && was.st_ino == in.st_ino &&
        was.st_dev == in.st_dev) {
      std::fprintf(stderr,
                   "mirufe-dict: %s is %s itself (a link to it): the copy would replace the file it "
                   "repairs. Remove %s first. Nothing written.\n",
                   out.c_str(), file.c_str(), out.c_str());
      return kFindings;
    }
    const bool replacing = Exists(out);
    LineList::FromBytes(r.text).Save(out);
    std::printf("%s: repaired into %s%s; %s itself is unchanged\n", file.c_str(), out.c_str(),
                replacing ? " (replacing the one there)" : "", file.c_str());
    for (const std::string& change : r.changes) std::printf("  %s\n", change.c_str());
    for (const SourceMessage& m : r.leftOut) std::printf("%s:%zu:%zu: %s\n", file.c_str(), m.line, m.column, m.text.c_str());
    const CheckResult left = CheckBytes(r.text, layout);
    Print(left, out, layout, stdout);
    return !r.leftOut.empty() || left.Problems() != 0 ? kFindings : kOk;
  } catch (const FileError& e) {
    return FileTrouble(e, e.kind() == FileError::Kind::Open || e.kind() == FileError::Kind::Capacity ? file : out);
  }
}


int RunForget(int argc, char** argv) {
  Args a;
  int status = kOk;
  if (!Parse(argc, argv, "forget", {"--monologue", "--no-backup"}, a, status)) return status;
  if (a.help) return std::fputs(kForgetHelp, stdout), kOk;
  if (a.files.empty()) return Usage("forget", "forget needs a PROMPT");
  if (a.files.size() > 2) return Usage("forget", "forget takes PROMPT and one FILE");
  const std::string file = FileArg(a, 1, "forget");
  if (file.empty()) return kUsage;
  const Layout layout = a.monologue ? Layout::kLines : Layout::kPairs;

  std::string prompt;
  const FieldResult field = Unescape(a.files[0], 1, true, prompt);
  if (!field.ok) return Usage("forget", "PROMPT: " + field.why);
  if (field.emptyLine) return Usage("forget", "PROMPT is empty");
  FolderLock lock;
  if (!HoldFolder(lock, file)) return kFindings;
  try {
    const ForgetResult r = Forget(ReadWhole(file), prompt, layout);
    if (r.gone.empty()) {
      std::printf("%s: no %s is 「%s」; nothing written\n", file.c_str(), a.monologue ? "line" : "prompt",
                  Shown(prompt).c_str());
    } else {
      std::string kept;
      if (!a.noBackup && !KeepCopy(file, kept)) return kUsage;
      SaveKept(LineList::FromBytes(r.text), file, kept);
      for (const ForgetResult::Gone& g : r.gone) {
        std::printf("%s:%zu:1: forgot 「%s」", file.c_str(), g.line, Shown(g.prompt).c_str());
        if (g.hasReply) std::printf(", answered 「%s」", Shown(g.reply).c_str());
        std::putchar('\n');
      }
      if (!kept.empty()) std::printf("%s: the file as it was is kept as %s\n", file.c_str(), kept.c_str());
    }
    // What she would still answer it with in no-boke mode.
    for (const ForgetResult::Still& still : r.stillAnswering) {
      std::printf("%s:%zu:1: 「%s」 still answers it in no-boke mode, and is kept\n", file.c_str(), still.line,
                  Shown(still.prompt).c_str());
    }
    if (std::fflush(stdout) != 0) return kUsage;
    return r.gone.empty() ? kFindings : kOk;
  } catch (const FileError& e) {
    return FileTrouble(e, file);
  }
}

}  // namespace

// What a command printed must all have reached its reader: findings lost
// on a full disk are an error, not a clean result.
int Finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mirufe-dict: writing to standard output failed (%s)\n", std::strerror(errno));
    return kUsage;
  }
  return status;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kHelp, stderr);
    return kUsage;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return kOk;
  }
  if (command == "--version") {
    std::puts("mirufe-dict " MIRUFE_VERSION);
    return kOk;
  }
  if (command == "check") return RunCheck(argc - 2, argv + 2);
  if (command == "export") return RunExport(argc - 2, argv + 2);
  if (command == "import") return RunImport(argc - 2, argv + 2);
  if (command == "repair") return RunRepair(argc - 2, argv + 2);
  if (command == "forget") return RunForget(argc - 2, argv + 2);
  return Usage("", "unknown command " + std::string(command));
}

int main(int argc, char** argv) {
  mirufe::IgnoreFileSizeSignal();
  return Finish(Run(argc, argv));
}
