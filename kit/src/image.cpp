// The kit's images: saving and loading 8-bit pixels through FreeImage.
//
// Stands on: FreeImage (Debian's 3.18). FreeImage keeps the bottom row first
// and, on little-endian machines, 24- and 32-bit pixels as blue, green, red
// (alpha), whatever masks are asked for; our pixels are RGB(A) with the top
// row first. Both are converted in one pass into the bitmap's own rows (16
// bytes at a time with SSSE3 or NEON); each thread keeps the bitmap of its
// last save for the next one of the same size. A save is written under a
// hidden temporary name in the file's own folder (mkostemp's, locked with
// flock while the save lives) and renamed over the file only once every byte
// is written, so a failing save (a full disc, a missing folder) leaves no
// file cut short and an older file of the name as it was. A save killed part
// way leaves its temporary, which the first save into that folder in a later
// process, or the next start for the data folder, removes.
// A relative file name is taken from the working directory, as given.
// Leaves out: textures, drawing, resizing, 16-bit and float images, formats
// that FreeImage cannot write; quality levels map to JPEG only.
#include <FreeImage.h>
#include <dirent.h>    // Required for: opendir(), readdir()
#include <fcntl.h>     // Required for: open(), openat(), fcntl()
#include <sys/file.h>  // Required for: flock()
#include <sys/stat.h>  // Required for: stat(), fchmod()
#include <unistd.h>    // Required for: readlink(), close(), unlink()

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>  // Required for: _mm_shuffle_epi8() (chosen at run time)
#elif defined(__ARM_NEON)
#include <arm_neon.h>  // Required for: vld3q_u8(), vst3q_u8()
#endif

#include <cctype>
#include <cerrno>
#include <climits>  // Required for: PATH_MAX
#include <cstdint>
#include <cstdio>   // Required for: fdopen(), setvbuf(), rename()
#include <cstdlib>  // Required for: mkostemp()
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ofImage.h"
#include "ofLog.h"

namespace kit::detail {
namespace {

constexpr const char* kModule = "ofImage";

void logFreeImageMessage(FREE_IMAGE_FORMAT format, const char* message) {
    const char* name = format == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(format);
    ofLogError(kModule) << "FreeImage" << (name ? std::string(" (") + name + ")" : "") << ": "
                        << (message ? message : "unknown error");
}

void initialiseFreeImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(logFreeImageMessage);
    });
}

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

int saveFlags(FREE_IMAGE_FORMAT format, ofImageQualityType quality) {
    if (format != FIF_JPEG) return 0;
    switch (quality) {
        case OF_IMAGE_QUALITY_BEST:
            return JPEG_QUALITYSUPERB;
        case OF_IMAGE_QUALITY_HIGH:
            return JPEG_QUALITYGOOD;
        case OF_IMAGE_QUALITY_MEDIUM:
            return JPEG_QUALITYNORMAL;
        case OF_IMAGE_QUALITY_LOW:
            return JPEG_QUALITYAVERAGE;
        case OF_IMAGE_QUALITY_WORST:
            return JPEG_QUALITYBAD;
    }
    return JPEG_QUALITYSUPERB;
}

// One row of RGB pixels into FreeImage's 24-bit order.
void swapRowScalar(const unsigned char* in, BYTE* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[FI_RGBA_RED] = in[0];
        out[FI_RGBA_GREEN] = in[1];
        out[FI_RGBA_BLUE] = in[2];
    }
}

#if FI_RGBA_RED == 2 && FI_RGBA_BLUE == 0
// FreeImage wants B, G, R: the row is reversed within each pixel. Done 16
// bytes at a time, the swap costs a frame little more than a memcpy instead
// of several times one.
#if defined(__x86_64__) || defined(__i386__)
#define KIT_SWAP_SSSE3 1
__attribute__((target("ssse3"))) void swapRowSsse3(const unsigned char* in, BYTE* out,
                                                   std::size_t width) {
    // Five whole pixels per 16-byte load; the 16th byte is rewritten by the
    // next step, and the loop stops before a load or store could leave the row.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const std::size_t bytes = width * 3;
    std::size_t x = 0;
    for (; x + 16 <= bytes; x += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, order));
    }
    swapRowScalar(in + x, out + x, (bytes - x) / 3);
}
#elif defined(__ARM_NEON)
#define KIT_SWAP_NEON 1
void swapRowNeon(const unsigned char* in, BYTE* out, std::size_t width) {
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8x16x3_t v = vld3q_u8(in + x * 3);
        const uint8x16_t red = v.val[0];
        v.val[0] = v.val[2];
        v.val[2] = red;
        vst3q_u8(out + x * 3, v);
    }
    swapRowScalar(in + x * 3, out + x * 3, width - x);
}
#endif
#endif

using SwapRow = void (*)(const unsigned char*, BYTE*, std::size_t);

SwapRow pickSwapRow() {
#if defined(KIT_SWAP_SSSE3)
    if (__builtin_cpu_supports("ssse3")) return swapRowSsse3;
#elif defined(KIT_SWAP_NEON)
    return swapRowNeon;
#endif
    return swapRowScalar;
}

// Copies top-first RGB(A) or grey rows into the bitmap's bottom-first rows in
// FreeImage's channel order, in one pass. A colour-only target (JPEG) gets
// grey widened to three channels and no alpha.
void copyIntoBitmap(const unsigned char* source, std::size_t width, std::size_t height,
                    std::size_t channels, FIBITMAP* bitmap) {
    static const SwapRow swapRow = pickSwapRow();
    const unsigned targetBytes = FreeImage_GetBPP(bitmap) / 8;
    const std::size_t sourceStride = width * channels;
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* in = source + y * sourceStride;
        BYTE* out = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        if (channels == 3 && targetBytes == 3) {
            swapRow(in, out, width);
        } else if (channels == 1 && targetBytes == 1) {
            std::memcpy(out, in, width);
        } else if (channels == 1) {
            for (std::size_t x = 0; x < width; ++x, ++in, out += 3) out[0] = out[1] = out[2] = *in;
        } else if (targetBytes == 4) {
            for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
                out[FI_RGBA_RED] = in[0];
                out[FI_RGBA_GREEN] = in[1];
                out[FI_RGBA_BLUE] = in[2];
                out[FI_RGBA_ALPHA] = in[3];
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, in += channels, out += 3) {
                out[FI_RGBA_RED] = in[0];
                out[FI_RGBA_GREEN] = in[1];
                out[FI_RGBA_BLUE] = in[2];
            }
        }
    }
}

// The bitmap of the last save on this thread, kept for the next one of the
// same size: a writer thread saving frame after frame neither allocates nor
// clears 6 MB for each. Freed when the thread ends.
FIBITMAP* bitmapFor(int width, int height, unsigned bpp) {
    thread_local Bitmap cached;
    if (!cached || static_cast<int>(FreeImage_GetWidth(cached.get())) != width ||
        static_cast<int>(FreeImage_GetHeight(cached.get())) != height ||
        FreeImage_GetBPP(cached.get()) != bpp) {
        cached.reset();  // the old one goes before the new one is made
        cached.reset(FreeImage_Allocate(width, height, static_cast<int>(bpp)));
    }
    return cached.get();
}

// Where an encoder's bytes go: a stdio stream over the file, whose buffer of
// 64 KiB turns the encoder's 4 KiB pieces into a few large writes. The first
// error's errno is kept; nothing is written after it.
struct FileSink {
    std::FILE* stream = nullptr;
    int error = 0;
    char buffer[64 * 1024];

    void fail() {
        if (error == 0) error = errno != 0 ? errno : EIO;
    }
};

// After a failed write the rest is dropped but reported as written: the
// encoder then finishes normally (FreeImage's JPEG writer loses memory when
// libjpeg gives up part way), and the kept error fails the save.
unsigned DLL_CALLCONV sinkWrite(void* data, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<FileSink*>(handle);
    if (sink->error == 0 && std::fwrite(data, size, count, sink->stream) != count) sink->fail();
    return count;
}

unsigned DLL_CALLCONV sinkRead(void* data, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<FileSink*>(handle);
    if (sink->error != 0) return 0;
    return static_cast<unsigned>(std::fread(data, size, count, sink->stream));
}

int DLL_CALLCONV sinkSeek(fi_handle handle, long offset, int origin) {
    auto* sink = static_cast<FileSink*>(handle);
    if (std::fseek(sink->stream, offset, origin) == 0) return 0;
    if (std::ferror(sink->stream) != 0) sink->fail();  // the buffer's flush failed
    return -1;
}

long DLL_CALLCONV sinkTell(fi_handle handle) {
    return std::ftell(static_cast<FileSink*>(handle)->stream);
}

// What a user can do about a failed write, after the system's own words.
std::string writeFailure(int error) {
    std::string reason = std::strerror(error);
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return reason + ": free space on that disc or save somewhere else";
        case EFBIG:
            return reason + ": the file passes this program's file-size limit (ulimit -f)";
        case ENOENT:
        case ENOTDIR:
            return reason + ": its folder does not exist; create it or save somewhere else";
        case EACCES:
        case EPERM:
        case EROFS:
            return reason + ": writing in its folder is not allowed; save somewhere else";
        case ENXIO:
            return reason +
                   ": it is a pipe or device that nothing reads; start its reader first or save "
                   "somewhere else";
        case ELOOP:
            return reason + ": its symbolic links lead round in a circle; point one at a file";
        default:
            return reason + ": check that its folder exists and can be written";
    }
}

constexpr std::size_t kTemporarySuffix = 7;  // ".XXXXXX", as mkostemp fills it

// A hidden name in the same folder, so that the rename stays on one file
// system, and one that no capture pattern matches: ".<name>.XXXXXX", for
// mkostemp to fill. Names near the system's limit are shortened to leave
// room for the suffix.
std::string temporaryTemplateFor(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 240) name.resize(240);
    return folder + "." + name + ".XXXXXX";
}

// Whether a folder entry is a save's temporary as temporaryTemplateFor names
// it. The name inside must have an extension FreeImage writes, so that a
// user's own hidden files (".notes.backup") are never taken for one.
bool isSaveTemporaryName(const std::string& name) {
    if (name.size() < 2 + kTemporarySuffix || name[0] != '.' ||
        name[name.size() - kTemporarySuffix] != '.') {
        return false;
    }
    for (std::size_t i = name.size() - kTemporarySuffix + 1; i < name.size(); ++i) {
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
    }
    const std::string image = name.substr(1, name.size() - 1 - kTemporarySuffix);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(image.c_str());
    return format != FIF_UNKNOWN && FreeImage_FIFSupportsWriting(format) != FALSE;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporaries that saves killed part way left in `folder`. A
// live save, in this process or another, holds an exclusive lock on its
// temporary from its creation to its rename, so a temporary whose lock can be
// taken belongs to no save; the name is checked to be that file still before
// it goes, since a save may have renamed it in the meantime.
void sweepFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;  // a save into it says why, if one comes
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (!isSaveTemporaryName(entry->d_name)) continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    if (removed > 0) {
        ofLogVerbose(kModule) << "removed " << removed << " unfinished save"
                              << (removed == 1 ? "" : "s") << " left in \"" << folder
                              << "\" by a program that was killed while saving";
    }
}

// Each folder is swept once per process: the first save into it, or the
// start of the program for the data folder. Folders hold thousands of
// captures, so later saves do not read them again.
void sweepFolderOnce(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = ".";
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(folder).second) return;
    }
    sweepFolder(folder);
}

// 0666 less the process's umask: the mode open() gives a new file. Read from
// /proc, since umask() can only be read by changing it for every thread.
mode_t newFileMode() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status != nullptr) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) return 0666 & ~static_cast<mode_t>(mask);
    }
    static const mode_t startMask = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }();
    return 0666 & ~startMask;
}

// A temporary of the kit's naming beside `target`, given `mode` (where the
// file system keeps modes), its name in `name`, and a read-only descriptor of
// it in `lock` that holds its lock: closing that one after the rename tells a
// folder's watchers nothing (a descriptor opened for writing would report the
// file written a second time). -1 with errno on failure. The lock is taken
// before anything else is done: a sweep that took it in the moment between
// has removed the name, and another is made.
int makeTemporary(const std::string& target, mode_t mode, std::string& name, int& lock) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        name = temporaryTemplateFor(target);
        const int fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (fd < 0) return -1;
        lock = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat written {};
        struct stat locked {};
        struct stat named {};
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &written) == 0 &&
            ::fstat(lock, &locked) == 0 && ::lstat(name.c_str(), &named) == 0 &&
            locked.st_dev == written.st_dev && locked.st_ino == written.st_ino &&
            named.st_dev == written.st_dev && named.st_ino == written.st_ino) {
            ::fchmod(fd, mode);
            return fd;
        }
        if (lock >= 0) ::close(lock);
        ::close(fd);
    }
    lock = -1;
    errno = EAGAIN;
    return -1;
}

// The name a save writes to: `path` itself or, when it is a symbolic link,
// the name at the end of its chain of links, whether a file is there or not
// (a dangling link gets its file). A relative target is taken from the
// link's own folder. 0, or the errno of a chain that cannot be followed.
int followLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0) return 0;  // not a link: the name itself
        if (static_cast<std::size_t>(length) == sizeof target) return ENAMETOOLONG;
        const std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path =
            next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return ELOOP;
}

// Encodes the bitmap into `fd` (opened for `access`, as fdopen takes it) and
// closes it; 0 when every byte was written, else errno (or -1 when the
// encoder failed on its own).
int encodeAndClose(int fd, const char* access, FREE_IMAGE_FORMAT format, FIBITMAP* bitmap,
                   int flags) {
    auto sink = std::make_unique<FileSink>();
    sink->stream = ::fdopen(fd, access);
    if (sink->stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    std::setvbuf(sink->stream, sink->buffer, _IOFBF, sizeof sink->buffer);
    FreeImageIO io{sinkRead, sinkWrite, sinkSeek, sinkTell};
    const bool encoded = FreeImage_SaveToHandle(format, bitmap, &io, sink.get(), flags) != FALSE;
    if (sink->error == 0 && std::fflush(sink->stream) != 0) sink->fail();
    int error = sink->error != 0 ? sink->error : encoded ? 0 : -1;
    errno = 0;
    if (std::fclose(sink->stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

// Writes the encoded bitmap under `path`, all or nothing: through a temporary
// file renamed over `path` once complete, which keeps the mode of the file it
// replaces. A name that stands for a pipe or a device is written in place,
// since a rename would replace it with a file; a symbolic link is followed,
// so the file it names is the one written. No fsync: a power cut may lose the
// latest saves, but a failing write never leaves part of a file under the
// name, and a killed one leaves a temporary that the next sweep removes.
bool writeImageFile(const std::string& path, FREE_IMAGE_FORMAT format, FIBITMAP* bitmap,
                    int flags) {
    // `error` as encodeAndClose gives it, or errno.
    const auto fail = [&path](int error) {
        ofLogError(kModule) << "ofSaveImage(): couldn't save \"" << path << "\": "
                            << (error > 0 ? writeFailure(error)
                                          : "the encoder failed (see the line above)");
        return false;
    };
    std::string target = path;
    if (const int error = followLinks(target)) return fail(error);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        // Opening a pipe waits for a reader that may never come: without one
        // the save fails (ENXIO) instead. The writes then wait as usual.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int error = encodeAndClose(fd, "wb", format, bitmap, flags);
        return error == 0 || fail(error);
    }
    sweepFolderOnce(folderOf(target));
    std::string temporary;
    int lock = -1;
    const int fd =
        makeTemporary(target, exists ? existing.st_mode & 07777 : newFileMode(), temporary, lock);
    if (fd < 0) return fail(errno);
    int error = encodeAndClose(fd, "w+b", format, bitmap, flags);
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    ::close(lock);
    return error == 0 || fail(error);
}

}  // namespace
}  // namespace kit::detail

void kit::removeUnfinishedSaves(const of::filesystem::path& folder) {
    kit::detail::initialiseFreeImage();  // it knows the extensions a temporary's name holds
    kit::detail::sweepFolderOnce(folder.string());
}

bool ofSaveImage(const ofPixels_<unsigned char>& pixels, const of::filesystem::path& fileName,
                 ofImageQualityType quality) {
    using namespace kit::detail;
    const std::string path = fileName.string();
    if (!pixels.isAllocated()) {
        ofLogError(kModule) << "ofSaveImage(): couldn't save \"" << path
                            << "\", pixels are not allocated";
        return false;
    }
    initialiseFreeImage();
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format)) {
        ofLogError(kModule) << "ofSaveImage(): couldn't save \"" << path
                            << "\": no image format can be written for its extension; use "
                               "\".jpg\", \".png\" or \".bmp\"";
        return false;
    }
    const std::size_t channels = pixels.getNumChannels();
    unsigned bpp = static_cast<unsigned>(channels * 8);
    // JPEG's 32 bits are CMYK, not RGBA: alpha is left out there.
    if (!FreeImage_FIFSupportsExportBPP(format, static_cast<int>(bpp)) ||
        (format == FIF_JPEG && bpp == 32)) {
        bpp = 24;
    }
    if (!FreeImage_FIFSupportsExportBPP(format, static_cast<int>(bpp))) {
        ofLogError(kModule) << "ofSaveImage(): couldn't save \"" << path
                            << "\": " << FreeImage_GetFormatFromFIF(format)
                            << " cannot hold these pixels; save them under another extension";
        return false;
    }
    const int width = static_cast<int>(pixels.getWidth());
    const int height = static_cast<int>(pixels.getHeight());
    FIBITMAP* bitmap = bitmapFor(width, height, bpp);
    if (!bitmap) {
        ofLogError(kModule) << "ofSaveImage(): couldn't save \"" << path
                            << "\": out of memory for a " << width << "x" << height << " image";
        return false;
    }
    copyIntoBitmap(pixels.getData(), pixels.getWidth(), pixels.getHeight(), channels, bitmap);
    return writeImageFile(path, format, bitmap, saveFlags(format, quality));
}

bool ofLoadImage(ofPixels_<unsigned char>& pixels, const of::filesystem::path& fileName) {
    using namespace kit::detail;
    const std::string path = fileName.string();
    boost::system::error_code error;
    if (!of::filesystem::is_regular_file(fileName, error)) {
        ofLogError(kModule) << "ofLoadImage(): couldn't load \"" << path
                            << "\": there is no such file";
        pixels.clear();
        return false;
    }
    initialiseFreeImage();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        ofLogError(kModule) << "ofLoadImage(): couldn't load \"" << path
                            << "\": it is not an image that FreeImage can read";
        pixels.clear();
        return false;
    }
    Bitmap loaded(FreeImage_Load(format, path.c_str(), format == FIF_JPEG ? JPEG_ACCURATE : 0));
    if (!loaded) {
        ofLogError(kModule) << "ofLoadImage(): couldn't load \"" << path
                            << "\": the file could not be decoded";
        pixels.clear();
        return false;
    }
    const bool grey = FreeImage_GetColorType(loaded.get()) == FIC_MINISBLACK &&
                      FreeImage_GetBPP(loaded.get()) == 8;
    const bool alpha = FreeImage_IsTransparent(loaded.get()) != FALSE;
    Bitmap converted(grey    ? FreeImage_Clone(loaded.get())
                     : alpha ? FreeImage_ConvertTo32Bits(loaded.get())
                             : FreeImage_ConvertTo24Bits(loaded.get()));
    if (!converted) {
        ofLogError(kModule) << "ofLoadImage(): couldn't load \"" << path
                            << "\": out of memory while converting it";
        pixels.clear();
        return false;
    }
    const std::size_t width = FreeImage_GetWidth(converted.get());
    const std::size_t height = FreeImage_GetHeight(converted.get());
    const std::size_t channels = FreeImage_GetBPP(converted.get()) / 8;
    pixels.allocate(width, height, channels);
    unsigned char* out = pixels.getData();
    for (std::size_t y = 0; y < height; ++y) {
        const BYTE* in = FreeImage_GetScanLine(converted.get(), static_cast<int>(height - 1 - y));
        if (channels == 1) {
            std::memcpy(out, in, width);
            out += width;
            continue;
        }
        for (std::size_t x = 0; x < width; ++x, in += channels, out += channels) {
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
            if (channels == 4) out[3] = in[FI_RGBA_ALPHA];
        }
    }
    return true;
}

template <typename PixelType>
void ofImage_<PixelType>::setFromPixels(const ofPixels_<PixelType>& pixels) {
    pixels_ = pixels;
}

template <typename PixelType>
void ofImage_<PixelType>::setFromPixels(ofPixels_<PixelType>&& pixels) {
    pixels_.swap(pixels);
}

template <typename PixelType>
bool ofImage_<PixelType>::save(const of::filesystem::path& fileName,
                               ofImageQualityType quality) const {
    return ofSaveImage(pixels_, fileName, quality);
}

template <typename PixelType>
bool ofImage_<PixelType>::load(const of::filesystem::path& fileName) {
    return ofLoadImage(pixels_, fileName);
}

template class ofImage_<unsigned char>;
