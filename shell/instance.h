#pragma once
// One of her per data folder. Two of her in one folder would show two windows
// on top of each other, both writing the same files; so a later start in a
// folder where she already runs calls the running one forward and ends.
//
// The folder's writer lock (linefiles/folderlock.h) is held by whichever of
// her runs there, across sessions and desktops. The call forward goes over a local socket in the user's runtime
// folder, named after the folder's device and inode, so two different folders
// (and so two different dictionaries) still run side by side, and a folder
// reached by two paths is still one.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "linefiles/folderlock.h"

class QLocalServer;

namespace mirufe {

class FolderGuard : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    kFirst,       // she holds the folder: run, and Listen() once the application exists
    kCalledOther, // she runs there already and was called forward: end, with success
    kUnguarded,   // the folder cannot be locked here (no locks on its file system): run
  };

  FolderGuard();
  ~FolderGuard() override;

  // Takes the working directory's lock, or calls forward the one holding it,
  // handing over the activation token the desktop gave this start (may be
  // empty). Needs no application object; call before one is made, so a
  // second start opens no window at all.
  Claim ClaimFolder(const QByteArray& activationToken);

  // Starts answering later starts (kFirst only; needs the application).
  void Listen();

  // Where later starts knock for the folder named (empty where the user
  // has no runtime folder).
  static QString SocketPathOf(const QString& folder);

 signals:
  // A later start in the same folder asks her to come forward.
  void CalledForward(const QByteArray& activationToken);

 private:
  bool Knock(const QByteArray& activationToken) const;

  FolderLock lock_;
  bool holding_ = false;
  QString socketPath_;
  QLocalServer* server_ = nullptr;
};

}  // namespace mirufe
