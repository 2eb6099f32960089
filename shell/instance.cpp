#include "shell/instance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mirufe {

namespace {

// A later start waits this long at most for the running one to answer (it
// may itself be starting, its lock taken but its socket not yet open).
constexpr int kKnockForMs = 10000;
constexpr int kKnockPauseMs = 50;
constexpr qint64 kLongestLine = 4096;

QString SocketPathFor(const struct stat& folder) {
  // The runtime folder is the user's own (mode 0700): nobody else can call
  // her forward or answer in her place.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  return QStringLiteral("%1/mirufe-%2-%3.socket")
      .arg(runtime, QString::number(static_cast<qulonglong>(folder.st_dev), 16),
           QString::number(static_cast<qulonglong>(folder.st_ino), 16));
}

}  // namespace

QString FolderGuard::SocketPathOf(const QString& folder) {
  struct stat st {};
  if (stat(QFile::encodeName(folder).constData(), &st) != 0) return {};
  return SocketPathFor(st);
}

FolderGuard::FolderGuard() = default;

FolderGuard::~FolderGuard() {
  // The socket goes before the lock: whoever takes the folder next finds
  // none of ours in its place.
  delete server_;
}

FolderGuard::Claim FolderGuard::ClaimFolder(const QByteArray& activationToken) {
  const QDeadlineTimer deadline(kKnockForMs);
  for (;;) {
    const FolderLock::Result result = lock_.TryLock(".");
    if (socketPath_.isEmpty() && lock_.fd() >= 0) {
      struct stat folder {};
      if (fstat(lock_.fd(), &folder) == 0) socketPath_ = SocketPathFor(folder);
    }
    switch (result) {
      case FolderLock::Result::kHeld:
        holding_ = true;
        return Claim::kFirst;
      case FolderLock::Result::kUnsupported:
        // A folder that cannot be opened (the window reports its trouble),
        // or a file system without locks (flock on a folder over NFS, some
        // FUSE ones): nothing can tell whether she runs there already.
        return Claim::kUnguarded;
      case FolderLock::Result::kBusy:
        break;
    }
    // She runs there, or a tool is rewriting one of her files for a moment.
    if (Knock(activationToken)) return Claim::kCalledOther;
    if (deadline.hasExpired()) {
      // The lock is held but nobody answers: still no second writer of
      // the same files.
      std::fputs("mirufe: already running in this folder, or her files are being rewritten\n", stderr);
      return Claim::kCalledOther;
    }
    QThread::msleep(kKnockPauseMs);
  }
}

bool FolderGuard::Knock(const QByteArray& activationToken) const {
  if (socketPath_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(1000)) return false;
  QByteArray token = activationToken;
  token.replace('\n', "").replace('\r', "");
  socket.write("forward " + token.left(kLongestLine - 16) + "\n");
  if (!socket.waitForBytesWritten(5000)) return false;
  // Her answer says the call arrived; without it she is still there.
  socket.waitForReadyRead(5000);
  return true;
}

void FolderGuard::Listen() {
  if (!holding_ || socketPath_.isEmpty() || server_ != nullptr) return;
  server_ = new QLocalServer();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // One left by a run that ended without closing it (a crash): the folder
  // is ours now, so its socket is too.
  QLocalServer::removeServer(socketPath_);
  if (!server_->listen(socketPath_)) return;  // not callable; a later start still ends
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* caller = server_->nextPendingConnection()) {
      connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
      connect(caller, &QLocalSocket::readyRead, this, [this, caller] {
        if (!caller->canReadLine()) {
          if (caller->bytesAvailable() > kLongestLine) caller->abort();
          return;
        }
        const QByteArray line = caller->readLine(kLongestLine).trimmed();
        if (line != "forward" && !line.startsWith("forward ")) {
          caller->abort();
          return;
        }
        caller->write("ok\n");
        caller->flush();
        caller->disconnectFromServer();
        emit CalledForward(line.mid(8).trimmed());
      });
    }
  });
}

}  // namespace mirufe
