#pragma once
// Durable writes: how a new text of one of her files reaches the disk, so
// that nothing she learned is lost or left half written. Each function
// states what it guarantees and what that rests on.
#include <cstddef>
#include <string>
#include <string_view>

namespace mirufe {

// Makes the file hold exactly `text` (created when missing).
//
// The usual way, atomic: the text goes into a new file beside the old one
// (same mode, owner and group), is flushed (fsync), renamed over the old
// one, and the folder is flushed. After a crash or a power cut the file
// holds its old text or the new one, never a mix and never nothing. A
// symbolic link stays a link; its target gets the text.
//
// Where that cannot be done (the folder takes no new file, or the new file
// could not have the old one's owner and group, so putting it in place
// would take someone else's file over), the file is written over in place:
// only the bytes from the first one that differs, then cut to size and
// flushed (fdatasync). A crash during that write can leave old and new
// bytes mixed, except for an append (the old text is the start of the new
// one), which a failed write cuts back to the old text.
//
// Throws FileCreateError when the file cannot be created or replaced (a
// folder in its place, a read-only file, a refused rename; the file is then
// unchanged) and WriteError when not every byte reached the disk.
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
// Assumption, for a power cut during the write: the file system writes the
// data before the new size (ext4 in its default ordered mode, XFS, btrfs),
// so the file never grows by bytes that were not written. Once the flush
// has returned, the bytes are on the disk on any file system.
//
// Returns false, having written nothing, when the bytes would straddle a
// page or the file changed or was replaced since it was read: the caller
// then rewrites it with ReplaceFile. Throws WriteError on a failed write.
bool AppendWithinPage(int fd, const std::string& fileName, std::size_t size, std::string_view bytes);

}  // namespace mirufe
