#pragma once
// Durable writes: how a new text of one of her files reaches the disk, so
// that nothing she learned is lost or left half written. This is the one
// place that states what a save guarantees and what that rests on.
//
// What a save keeps, always:
//  - A save that fails leaves the file's old text, and says so by the error
//    it throws. The one exception is a write in place (below) whose undoing
//    fails too (the disk gives an I/O error while the old bytes are put
//    back): that WriteError carries mayBeDamaged().
//  - A symbolic link stays a link and its target gets the text; a link that
//    names a file not there yet makes that file. A link that leads round in
//    a circle is refused (FileCreateError) and stays as it is.
//  - Only a regular file is written. A folder, a named pipe, a device or a
//    socket in the file's place (or at the end of its link) is refused with
//    FileCreateError and not touched.
//  - The file keeps its owner, group, mode, ACL and extended attributes,
//    and every other name it has (hard links).
//  - A file the user made read-only is refused (FileCreateError).
//
// How, and what a crash or a power cut leaves:
//  - The usual way is atomic: the text goes into a new file beside the old
//    one, named FILE.mirufe-XXXXXX (six hex digits), which takes the old
//    one's owner, group, extended attributes (the ACL among them) and mode,
//    is flushed (fsync), renamed over the old one, and the folder is
//    flushed. After a crash or a power cut the file holds its old text or
//    the new one, never a mix and never nothing.
//  - Where that would lose something, the file is written over in place
//    instead: the folder takes no new file (no permission), the new file
//    could not have the old one's owner and group (someone else's file) or
//    its extended attributes, or the file has more than one name. Room is
//    made first: the part of the new text past the old end is written
//    before any old byte, so a full disk or the file-size limit stops the
//    save while the file can still be cut back to its old text; the old
//    bytes the new text replaces are kept in memory and written back if a
//    later write or the flush fails. A crash or power cut in the middle of
//    such a write can leave old and new bytes mixed.
//  - A full disk, no free inode, a disk quota or too many open files are no
//    reason to write in place: the save fails with the error, and the file
//    is as it was.
//  - A process killed mid-save, or a power cut, can leave a FILE.mirufe-
//    copy beside the file. A save holds a lock (flock) on its copy until it
//    is in place; the next save of that file removes the copies that are a
//    minute old or more and that no running save holds. Nothing else is
//    ever removed.
//
// Assumptions: rename within one folder replaces atomically, and fsync of
// a file and then of its folder makes the data and the rename last (POSIX
// file systems on Linux: ext4, XFS, btrfs, tmpfs). For an append in place,
// the file system writes the data before the new size (ext4 in its default
// ordered mode, XFS, btrfs), so a power cut never leaves the file grown by
// bytes that were not written. Once a flush has returned, the bytes are on
// the disk on any file system.
//
// Every function here ignores SIGXFSZ for the process (when nothing else
// handles it), so a write past the file-size limit fails with EFBIG like
// any other write instead of killing her.
#include <cstddef>
#include <string>
#include <string_view>

namespace mirufe {

// Makes the file hold exactly `text` (created when missing), as described
// above. Throws FileCreateError when the file cannot be created or replaced
// (the file is then unchanged) and WriteError when not every byte reached
// the disk (the file holds its old text unless mayBeDamaged()). Either
// carries the system's reason as its cause().
void ReplaceFile(const std::string& fileName, std::string_view text);

// Adds `bytes` at the end of the open file `fd`, which held `size` bytes
// when it was read and is still the file named `fileName`.
//
// Guarantee: the bytes are written with one write that stays within one
// page (or one file-system block, where those are smaller), then flushed
// (fdatasync). A page is written whole or not at all, so a killed process
// leaves the old text or the new one; a write or flush that fails is cut
// back off the file, which is flushed again, so it holds its old text.
//
// Returns false, having written nothing, when the bytes would straddle a
// page or the file changed or was replaced since it was read: the caller
// then rewrites it with ReplaceFile. Throws WriteError on a failed write.
bool AppendWithinPage(int fd, const std::string& fileName, std::size_t size, std::string_view bytes);

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG
// instead of killing the process with SIGXFSZ, unless the program handles
// that signal itself. Every program that writes files calls it first.
void IgnoreFileSizeSignal();

}  // namespace mirufe
