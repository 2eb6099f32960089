// mirufe-run-handler tick|teach DIR
//
// Runs one of her handlers once in DIR, for timing a whole run of it from
// the shell (bench/compare): "tick" is an idle tick (rank of data.txt, a
// monologue line from hitori.txt), "teach" stores one pair in data.txt.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/form.h"
#include "testkit/testkit.h"

int main(int argc, char** argv) {
  using namespace mirufe;
  if (argc != 3 || (std::string_view(argv[1]) != "tick" && std::string_view(argv[1]) != "teach")) {
    std::fprintf(stderr, "usage: mirufe-run-handler tick|teach DIR\n");
    return 2;
  }
  if (::chdir(argv[2]) != 0) {
    std::fprintf(stderr, "mirufe-run-handler: %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  testkit::FakeClock clock;
  testkit::FakePower power;
  testkit::RecordingReport report;
  Persona form(clock, power, report);
  if (std::string_view(argv[1]) == "tick") {
    form.Run([&] { form.IdleTick(); });
  } else {
    form.talkButton.Enabled = false;
    form.teachButton.Enabled = form.dontTeachButton.Enabled = true;
    form.pendingQuestion.Text = "question";
    form.inputLine.Text = "answer";
    form.Run([&] { form.Teach(); });
  }
  for (const auto& m : report.messages) std::fprintf(stderr, "mirufe-run-handler: %s\n", m.c_str());
  return report.messages.empty() ? 0 : 1;
}
