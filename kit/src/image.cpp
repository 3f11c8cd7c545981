// The kit's images: saving and loading 8-bit pixels through FreeImage.
//
// Stands on: FreeImage (Debian's 3.18). FreeImage keeps the bottom row first
// and, on little-endian machines, 24- and 32-bit pixels as blue, green, red
// (alpha), whatever masks are asked for; our pixels are RGB(A) with the top
// row first. Both are converted in one pass into the bitmap's own rows (16
// bytes at a time with SSSE3 or NEON); each thread keeps the bitmap of its
// last save for the next one of the same size. A save is written under a
// hidden temporary name in the file's own folder and renamed over the file
// only once every byte is written, so a failing save (a full disc, a missing
// folder) leaves no file cut short and an older file of the name as it was.
// A relative file name is taken from the working directory, as given.
// Leaves out: textures, drawing, resizing, 16-bit and float images, formats
// that FreeImage cannot write; quality levels map to JPEG only.
#include <FreeImage.h>
#include <fcntl.h>     // Required for: open()
#include <sys/stat.h>  // Required for: lstat()
#include <unistd.h>    // Required for: write(), lseek(), close(), unlink()

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>  // Required for: _mm_shuffle_epi8() (chosen at run time)
#elif defined(__ARM_NEON)
#include <arm_neon.h>  // Required for: vld3q_u8(), vst3q_u8()
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>   // Required for: rename()
#include <cstdlib>  // Required for: realpath()
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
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

// Where an encoder's bytes go: a file, through a buffer of its own so that a
// frame takes a few large writes rather than one per 4 KiB the encoder hands
// over. The first error's errno is kept; nothing is written after it.
struct FileSink {
    int fd = -1;
    int error = 0;
    std::size_t used = 0;
    unsigned char buffer[64 * 1024];

    bool writeAll(const unsigned char* data, std::size_t size) {
        while (size > 0 && error == 0) {
            const ssize_t wrote = ::write(fd, data, size);
            if (wrote < 0) {
                if (errno != EINTR) error = errno;
            } else if (wrote == 0) {
                error = EIO;
            } else {
                data += wrote;
                size -= static_cast<std::size_t>(wrote);
            }
        }
        return error == 0;
    }
    bool flush() {
        const bool ok = writeAll(buffer, used);
        used = 0;
        return ok;
    }
    bool put(const void* data, std::size_t size) {
        if (error != 0) return false;
        if (used + size > sizeof buffer) {
            if (!flush()) return false;
            if (size >= sizeof buffer) {
                return writeAll(static_cast<const unsigned char*>(data), size);
            }
        }
        std::memcpy(buffer + used, data, size);
        used += size;
        return true;
    }
};

// After a failed write the rest is dropped but reported as written: the
// encoder then finishes normally (FreeImage's JPEG writer loses memory when
// libjpeg gives up part way), and the kept error fails the save.
unsigned DLL_CALLCONV sinkWrite(void* data, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<FileSink*>(handle);
    sink->put(data, std::size_t{size} * count);
    return count;
}

unsigned DLL_CALLCONV sinkRead(void* data, unsigned size, unsigned count, fi_handle handle) {
    auto* sink = static_cast<FileSink*>(handle);
    if (size == 0 || !sink->flush()) return 0;
    const ssize_t got = ::read(sink->fd, data, std::size_t{size} * count);
    return got < 0 ? 0 : static_cast<unsigned>(static_cast<std::size_t>(got) / size);
}

int DLL_CALLCONV sinkSeek(fi_handle handle, long offset, int origin) {
    auto* sink = static_cast<FileSink*>(handle);
    if (!sink->flush()) return -1;
    return ::lseek(sink->fd, offset, origin) < 0 ? -1 : 0;
}

long DLL_CALLCONV sinkTell(fi_handle handle) {
    auto* sink = static_cast<FileSink*>(handle);
    const off_t at = ::lseek(sink->fd, 0, SEEK_CUR);
    return at < 0 ? -1L : static_cast<long>(at) + static_cast<long>(sink->used);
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
        default:
            return reason + ": check that its folder exists and can be written";
    }
}

// A hidden name in the same folder, so that the rename stays on one file
// system, and one that no capture pattern matches: ".<name>.XXXXXX". Names
// near the system's limit are shortened to leave room for the suffix.
std::string temporaryNameFor(const std::string& path) {
    thread_local std::minstd_rand random(std::random_device{}());
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 240) name.resize(240);
    std::string suffix(6, 'X');
    for (char& c : suffix) c = letters[random() % (sizeof letters - 1)];
    return folder + "." + name + "." + suffix;
}

// Encodes the bitmap into `fd` and closes it; 0 when every byte was
// written, else errno (or -1 when the encoder failed on its own).
int encodeAndClose(int fd, FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, int flags) {
    auto sink = std::make_unique<FileSink>();
    sink->fd = fd;
    FreeImageIO io{sinkRead, sinkWrite, sinkSeek, sinkTell};
    const bool encoded = FreeImage_SaveToHandle(format, bitmap, &io, sink.get(), flags) != FALSE;
    sink->flush();
    int error = sink->error != 0 ? sink->error : encoded ? 0 : -1;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Writes the encoded bitmap under `path`, all or nothing: through a temporary
// file renamed over `path` once complete. A name that stands for a pipe or a
// device is written in place, since a rename would replace it with a file; a
// symbolic link is followed, so the file it names is the one replaced. No
// fsync: a power cut may lose the latest saves, but a failing write never
// leaves part of a file under the name.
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
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target = resolved;
    }
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        const int error = encodeAndClose(fd, format, bitmap, flags);
        return error == 0 || fail(error);
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(errno);
    int error = encodeAndClose(fd, format, bitmap, flags);
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fail(error);
    }
    return true;
}

}  // namespace
}  // namespace kit::detail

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
