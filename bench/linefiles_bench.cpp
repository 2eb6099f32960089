// Line files at dictionary scale: Load, live count, read line, both Talk
// walks (over a loaded list and streamed from the file), the idle tick and
// Save, each reported in bytes per second.
//
// The dictionary is MIRUFE_BENCH_FILE when set, else a made-up CP932
// dictionary of MIRUFE_BENCH_BYTES bytes (default 10 MiB) of prompt/reply
// pairs. The benchmarks run in a temporary folder that holds it as data.txt
// and hitori.txt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "app/form.h"
#include "app/random.h"
#include "linefiles/appender.h"
#include "testkit/testkit.h"
#include "conversation/lookup.h"
#include "linefiles/linelist.h"
#include "linefiles/linestream.h"

namespace {

using namespace mirufe;
namespace fs = std::filesystem;

std::string MadeUpDictionary(std::size_t bytes) {
  std::mt19937 rng(12345);
  std::string out;
  out.reserve(bytes + 64);
  auto kana = [&](std::string& s, int n) {
    for (int i = 0; i < n; ++i) {
      s += '\x82';
      s += static_cast<char>(0x9F + rng() % 83);  // hiragana
    }
  };
  auto kanji = [&](std::string& s, int n) {
    for (int i = 0; i < n; ++i) {
      s += static_cast<char>(0x88 + rng() % 0x18);
      s += static_cast<char>(0x40 + rng() % 0xBC);
    }
  };
  for (std::uint64_t k = 0; out.size() < bytes; ++k) {
    std::string prompt;
    kana(prompt, 2 + static_cast<int>(rng() % 5));
    prompt += std::to_string(k % 97);
    std::string reply;
    kanji(reply, 1 + static_cast<int>(rng() % 4));
    reply += "\x81\x42";  // 。
    out += prompt + "\r\n" + reply + "\r\n";
  }
  return out;
}

struct Setup {
  std::string folder;
  std::string bytes;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "mirufe-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    folder = tmpl;
    if (const char* file = std::getenv("MIRUFE_BENCH_FILE"); file != nullptr && *file != '\0') {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      const char* size = std::getenv("MIRUFE_BENCH_BYTES");
      bytes = MadeUpDictionary(size != nullptr ? std::strtoull(size, nullptr, 10) : (10u << 20));
    }
    fs::current_path(folder);
    for (const char* name : {"data.txt", "hitori.txt"}) {
      std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  ~Setup() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(folder, ec);
  }
};

Setup& Dict() {
  static Setup setup;
  return setup;
}

// An input no prompt line matches, so every walk reads the whole list.
const std::string kNowhere = "\x83\x7E\x83\x8B\x83\x74\x83\x46\x81\x48";  // ミルフェ？

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Dict().bytes.size()));
}

void BM_Load(benchmark::State& state) {
  Dict();
  for (auto _ : state) {
    LineList list = LineList::Load("data.txt");
    benchmark::DoNotOptimize(list.Text().data());
  }
  Bytes(state);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LiveCount(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh list each time, as every handler has; its making is not timed.
    state.PauseTiming();
    const LineList list = LineList::FromBytes(Dict().bytes);
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.LiveCount());
  }
  Bytes(state);
}
BENCHMARK(BM_LiveCount)->Unit(benchmark::kMillisecond);

// After a live count, lines drawn anywhere (the idle tick's and the guest
// tick's access).
void BM_ReadLineDrawn(benchmark::State& state) {
  const LineList list = LineList::FromBytes(Dict().bytes);
  const std::size_t live = list.LiveCount();
  std::uint32_t seed = 1;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    benchmark::DoNotOptimize(list.ReadLine(((seed >> 16) & 0x7FFF) % (live == 0 ? 1 : live)));
  }
}
BENCHMARK(BM_ReadLineDrawn);

// The strict walk over every prompt line, as Talk makes it, without Load.
void BM_StrictWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const LineList list = LineList::FromBytes(Dict().bytes);
    state.ResumeTiming();
    std::size_t r = 0;
    for (;; r += 2) {
      const std::string_view prompt = list.ReadLine(r);
      if (prompt.empty() || PromptMatch(kNowhere, prompt)) break;
    }
    benchmark::DoNotOptimize(r);
  }
  Bytes(state);
}
BENCHMARK(BM_StrictWalk)->Unit(benchmark::kMillisecond);

// The same walk as Talk now reads it: straight from the file through the
// streaming reader, every other line a prompt line.
void BM_StreamWalk(benchmark::State& state) {
  Dict();
  for (auto _ : state) {
    LineStream stream("data.txt");
    std::size_t prompts = 0;
    stream.EveryOtherLine([&](std::string_view prompt) {
      if (prompt.empty() || PromptMatch(kNowhere, prompt)) return false;
      ++prompts;
      return true;
    });
    stream.Finish();
    benchmark::DoNotOptimize(prompts);
  }
  Bytes(state);
}
BENCHMARK(BM_StreamWalk)->Unit(benchmark::kMillisecond);

// The idle tick's count, from the file, block by block.
void BM_StreamLiveCount(benchmark::State& state) {
  Dict();
  for (auto _ : state) {
    LineStream stream("data.txt");
    benchmark::DoNotOptimize(stream.LiveCount());
  }
  Bytes(state);
}
BENCHMARK(BM_StreamLiveCount)->Unit(benchmark::kMillisecond);

// Talk's whole lookup, as the handler makes it: the file streamed, the walk
// of the mode, read to its end. In mild boke a walk that finds nothing
// reads every prompt line.
void Talk(benchmark::State& state, Boke mode) {
  Dict();
  Random random;
  for (auto _ : state) {
    random.Reseed(1);
    LineStream data("data.txt");
    const Reply reply = FindReply(data, kNowhere, mode, random);
    benchmark::DoNotOptimize(reply.found);
  }
  Bytes(state);
}
void BM_TalkNoBoke(benchmark::State& state) { Talk(state, Boke::None); }
void BM_TalkMildBoke(benchmark::State& state) { Talk(state, Boke::Mild); }
BENCHMARK(BM_TalkNoBoke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TalkMildBoke)->Unit(benchmark::kMillisecond);

// An idle tick: rank from data.txt, a monologue line from hitori.txt.
void BM_IdleTick(benchmark::State& state) {
  Dict();
  testkit::FakeClock clock;
  testkit::FakePower power;
  testkit::RecordingReport report;
  for (auto _ : state) {
    Persona form(clock, power, report);
    form.Run([&] { form.IdleTick(); });
    benchmark::DoNotOptimize(form.speech.Caption.data());
  }
  if (!report.messages.empty()) state.SkipWithError(report.messages.front().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                          static_cast<std::int64_t>(Dict().bytes.size()));
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  const LineList list = LineList::FromBytes(Dict().bytes);
  for (auto _ : state) list.Save("saved.txt");
  Bytes(state);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// Teach's file work: a pair added to the dictionary, read through to be
// sure its breaks are all CR LF, then written at its end and flushed.
void BM_AppendPair(benchmark::State& state) {
  const std::string& bytes = Dict().bytes;
  std::ofstream("taught.txt", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (auto _ : state) {
    LineAppender appender("taught.txt");
    appender.Append("\x8C\xA2");  // 犬
    appender.Append("\x82\xED\x82\xF1");  // わん
    appender.Save();
  }
  Bytes(state);
}
BENCHMARK(BM_AppendPair)->Unit(benchmark::kMillisecond);

// The same bytes written to a new file without the flush to the disk, the
// rename and the folder flush: Save less this is what keeping a taught line
// safe through a power cut costs.
void BM_WriteWithoutSync(benchmark::State& state) {
  const std::string& bytes = Dict().bytes;
  for (auto _ : state) {
    const int fd = ::open("unsynced.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot create unsynced.txt");
      break;
    }
    std::size_t put = 0;
    while (put < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
      if (n <= 0) break;
      put += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  Bytes(state);
}
BENCHMARK(BM_WriteWithoutSync)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
