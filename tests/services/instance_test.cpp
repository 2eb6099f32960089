// One of her per data folder: a second start in the same folder calls the
// running one forward and ends, having touched nothing; a start in another
// folder runs beside her. The running one is a window in this process; the
// later starts are the real program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/instance.h"
#include "shell/window.h"
#include "support/world.h"

namespace mirufe::testing {
namespace {

// Every file of a folder with its bytes and its modification time, to the
// nanosecond: what "touched nothing" is checked against.
std::map<std::string, std::pair<std::string, long long>> Snapshot(const std::string& folder) {
  std::map<std::string, std::pair<std::string, long long>> files;
  for (const QFileInfo& entry : QDir(QString::fromStdString(folder))
                                    .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    struct stat st {};
    stat(entry.filePath().toLocal8Bit().constData(), &st);
    QFile file(entry.filePath());
    std::string bytes = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(not a file)";
    files[entry.fileName().toStdString()] = {bytes, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

// The real program, started in `folder`; it inherits the private buses and
// runtime folder the tests' main() made, and the offscreen platform.
std::unique_ptr<QProcess> Start(const std::string& folder) {
  auto program = std::make_unique<QProcess>();
  program->setWorkingDirectory(QString::fromStdString(folder));
  program->setProgram(QStringLiteral(MIRUFE_PROGRAM));
  program->start();
  return program;
}

// Waits, with the event loop running (the first one answers from it), for
// the program to end.
bool Ended(QProcess& program) {
  if (program.state() == QProcess::NotRunning) return true;
  QSignalSpy finished(&program, &QProcess::finished);
  return finished.wait(60000);
}

// She runs in a folder of her own: its lock held, answering later starts.
struct Running {
  Running() {
    WriteFile("data.txt", Lines({sj("こんにちは"), sj("こんにちは！")}));
    WriteFile("hitori.txt", Lines({sj("ひまだなぁ")}));
    EXPECT_EQ(guard.ClaimFolder({}), FolderGuard::Claim::kFirst);
    guard.Listen();
    window = std::make_unique<MainWindow>(world.f(), world.clock);
    QObject::connect(&guard, &FolderGuard::CalledForward, window.get(), &MainWindow::CallForward);
    window->show();
  }
  World world;  // its folder is the working directory
  FolderGuard guard;
  std::unique_ptr<MainWindow> window;
};

TEST(OneAtATime, ASecondStartCallsTheRunningOneForwardAndEndsWithoutTouchingItsFiles) {
  Running first;
  QSignalSpy called(&first.guard, &FolderGuard::CalledForward);
  first.window->showMinimized();
  ASSERT_TRUE(first.window->isMinimized());
  const auto before = Snapshot(first.world.dir.path());

  auto second = Start(first.world.dir.path());
  ASSERT_TRUE(Ended(*second));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(second->readAllStandardError().toStdString(), "");

  EXPECT_EQ(called.count(), 1);
  EXPECT_TRUE(first.window->isVisible());
  EXPECT_FALSE(first.window->isMinimized());
  EXPECT_EQ(Snapshot(first.world.dir.path()), before);
}

// Waits until the program started in `folder` holds it and listens there.
bool Listening(QProcess& program, const std::string& folder) {
  const QString socket = FolderGuard::SocketPathOf(QString::fromStdString(folder));
  return !socket.isEmpty() && QTest::qWaitFor([&] {
    return QFileInfo::exists(socket) || program.state() == QProcess::NotRunning;
  }, 60000) && program.state() == QProcess::Running;
}

TEST(OneAtATime, AStartInAnotherFolderRunsBesideHerAndHoldsThatFolder) {
  Running first;
  QSignalSpy called(&first.guard, &FolderGuard::CalledForward);
  TempDir other;  // now the working directory
  WriteFile("data.txt", Lines({sj("おはよう"), sj("おはよう！")}));
  auto beside = Start(other.path());
  ASSERT_TRUE(Listening(*beside, other.path())) << beside->readAllStandardError().toStdString();

  // A third start in that folder finds it held and is answered there, by
  // the one beside her; she is not called.
  FolderGuard third;
  EXPECT_EQ(third.ClaimFolder({}), FolderGuard::Claim::kCalledOther);
  EXPECT_EQ(beside->state(), QProcess::Running);
  EXPECT_EQ(called.count(), 0);
  beside->terminate();
  EXPECT_TRUE(Ended(*beside));
}

TEST(OneAtATime, AfterACrashTheNextStartTakesTheFolderAgain) {
  TempDir folder;
  WriteFile("data.txt", Lines({sj("こんにちは"), sj("こんにちは！")}));
  auto crashed = Start(folder.path());
  ASSERT_TRUE(Listening(*crashed, folder.path())) << crashed->readAllStandardError().toStdString();
  // Killed as a crash would: its lock goes with it, its socket stays.
  kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  ASSERT_TRUE(Ended(*crashed));
  ASSERT_TRUE(QFileInfo::exists(FolderGuard::SocketPathOf(QString::fromStdString(folder.path()))));

  FolderGuard next;
  ASSERT_EQ(next.ClaimFolder({}), FolderGuard::Claim::kFirst);
  next.Listen();
  QSignalSpy called(&next, &FolderGuard::CalledForward);
  auto again = Start(folder.path());
  ASSERT_TRUE(Ended(*again));
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_EQ(called.count(), 1);
}

}  // namespace
}  // namespace mirufe::testing
