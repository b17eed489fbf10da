// GIF through giflib, record by record, stopping after the first image so that a file of
// many frames costs no more than its first.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/image/detail/library_on_demand.hpp"
#include "platform/image/detail/pixels.hpp"
#include "platform/image/detail/row_downscaler.hpp"
#include "platform/image/image_decoder.hpp"

namespace talvora::platform::image {

namespace {

// Each pointer takes its type from the giflib header, so calls through this table are checked
// against the real signatures although the addresses come from a library opened at run time.
struct GifFunctions {
  decltype(&::DGifOpen) Open = nullptr;
  decltype(&::DGifCloseFile) CloseFile = nullptr;
  decltype(&::DGifGetRecordType) GetRecordType = nullptr;
  decltype(&::DGifGetExtension) GetExtension = nullptr;
  decltype(&::DGifGetExtensionNext) GetExtensionNext = nullptr;
  decltype(&::DGifExtensionToGCB) ExtensionToGCB = nullptr;
  decltype(&::DGifGetImageDesc) GetImageDesc = nullptr;
  decltype(&::DGifGetLine) GetLine = nullptr;
};

void bindGif(GifFunctions& f, const base::SharedLibrary& library) {
  library.bind(f.Open, "DGifOpen");
  library.bind(f.CloseFile, "DGifCloseFile");
  library.bind(f.GetRecordType, "DGifGetRecordType");
  library.bind(f.GetExtension, "DGifGetExtension");
  library.bind(f.GetExtensionNext, "DGifGetExtensionNext");
  library.bind(f.ExtensionToGCB, "DGifExtensionToGCB");
  library.bind(f.GetImageDesc, "DGifGetImageDesc");
  library.bind(f.GetLine, "DGifGetLine");
}

// Loaded when the first GIF is decoded.
const GifFunctions& gifFunctions() {
  // A function-local static is initialised once even when several threads decode their first GIF
  // together, so they share one table.
  static const detail::LibraryOnDemand<GifFunctions> library("libgif.so.7", bindGif);
  return detail::codecFunctions(library, "GIF");
}

// The offset never passes bytes.size(), because readGifData advances it by no more than what
// remains; the subtraction there relies on this.
struct GifInput {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

// giflib calls this whenever it wants more input. Near the end it gets a short count (10 bytes
// left of 16 asked gives 10, then 0), which giflib reports as a failed read, and the decoder turns
// that into a Malformed error.
int readGifData(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(length), input->bytes.size() - input->offset);
  std::memcpy(out, input->bytes.data() + input->offset, n);
  input->offset += n;
  return static_cast<int>(n);
}

// Closes the file on every way out of decodeGif, exceptions included. The close error is dropped,
// as a destructor has nobody to report it to.
struct GifCloser {
  const GifFunctions* gif;
  void operator()(GifFileType* file) const {
    int error = 0;
    gif->CloseFile(file, &error);
  }
};

[[noreturn]] void fail(const char* what) {
  throw ImageDecodeError(DecodeFailure::Malformed, std::string("GIF: ") + what);
}

// Rows in the order an interlaced image stores them.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  // For a height of 10 the four passes give 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row
  // appears exactly once.
  constexpr std::array<int, 4> start{0, 4, 2, 1};
  constexpr std::array<int, 4> step{8, 8, 4, 2};
  for (std::size_t pass = 0; pass < 4; ++pass) {
    for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
  }
  return order;
}

// Walks the records until the first image, remembering the transparent index on the way, and
// composes that frame onto the canvas. The loop ends only by returning the bitmap or by throwing.
Bitmap readFirstImage(const GifFunctions& lib, GifFileType* gif, const DecodeLimits& limits, const DrawnSize& drawn) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (lib.GetRecordType(gif, &type) != GIF_OK) fail("damaged or truncated data");
    if (type == TERMINATE_RECORD_TYPE) fail("no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (lib.GetExtension(gif, &code, &block) != GIF_OK) fail("damaged extension");
      // The first byte of an extension block is its length and the data follows it. A control
      // block that does not parse is ignored and leaves the transparent index as it was.
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control;
        if (lib.ExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      // The remaining sub-blocks have to be read up to the null that ends them, or the next
      // GetRecordType would start in the middle of this extension.
      while (block) {
        if (lib.GetExtensionNext(gif, &block) != GIF_OK) fail("damaged extension");
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (lib.GetImageDesc(gif) != GIF_OK) fail("damaged image descriptor");
    const GifImageDesc& desc = gif->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0) fail("bad frame");
    checkDimensions(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height), limits);
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) fail("no colour table");

    // A logical screen smaller than the frame (or none at all) grows to hold the frame.
    const std::uint64_t right = static_cast<std::uint64_t>(desc.Left) + static_cast<std::uint64_t>(desc.Width);
    // These sums are 64-bit, so a large offset plus a large size reaches checkDimensions without
    // overflowing an int.
    const std::uint64_t bottom = static_cast<std::uint64_t>(desc.Top) + static_cast<std::uint64_t>(desc.Height);
    // A frame 100 wide at Left 50 on a screen 120 wide gives a canvas 150 wide, which is why the
    // canvas is checked again after the frame.
    const std::uint64_t canvasWidth = std::max<std::uint64_t>(gif->SWidth > 0 ? gif->SWidth : 0, right);
    const std::uint64_t canvasHeight = std::max<std::uint64_t>(gif->SHeight > 0 ? gif->SHeight : 0, bottom);
    checkDimensions(canvasWidth, canvasHeight, limits);

    std::array<std::uint32_t, 256> palette{};  // indices past the table stay transparent
    // Pixel indices are single bytes, so 256 entries cover whatever value a pixel holds and the
    // lookup below needs no range check.
    const int colours = std::min(map->ColorCount, 256);
    for (int i = 0; i < colours; ++i) {
      const GifColorType& c = map->Colors[i];
      palette[static_cast<std::size_t>(i)] = detail::packArgb(c.Red, c.Green, c.Blue, 255);
    }
    // This has to follow the loop above, which would otherwise make the entry opaque again. The
    // range test also skips NO_TRANSPARENT_COLOR, which is negative.
    if (transparent >= 0 && transparent < 256) palette[static_cast<std::size_t>(transparent)] = 0;

    // The canvas goes row by row to the result; an interlaced frame's rows come out of order,
    // so its colour indices (a byte a pixel) are held until the last pass.
    const int cw = static_cast<int>(canvasWidth), ch = static_cast<int>(canvasHeight);
    const PixelSize size = decodedSize(cw, ch, drawn);
    detail::RowDownscaler scaler(cw, ch, size.width, size.height);
    const auto frameWidth = static_cast<std::size_t>(desc.Width);
    // Without interlacing this holds a single row, overwritten by each GetLine.
    std::vector<GifPixelType> indices(frameWidth * (desc.Interlace ? static_cast<std::size_t>(desc.Height) : 1));
    if (desc.Interlace) {
      for (int row : rowOrder(desc.Height, true)) {
        if (lib.GetLine(gif, indices.data() + static_cast<std::size_t>(row) * frameWidth, desc.Width) != GIF_OK)
          fail("damaged or truncated pixels");
      }
    }
    // Starts transparent, and frame rows write only their own columns, so the canvas to the left
    // and right of the frame stays clear.
    std::vector<std::uint32_t> line(static_cast<std::size_t>(cw), 0u);
    for (int y = 0; y < ch; ++y) {
      // Negative above the frame. Frame rows come up in increasing order, so for a frame that is
      // not interlaced each GetLine call matches the next row in the file.
      const int row = y - desc.Top;
      if (row >= 0 && row < desc.Height) {
        const GifPixelType* from = indices.data();
        if (desc.Interlace) {
          from += static_cast<std::size_t>(row) * frameWidth;
        } else if (lib.GetLine(gif, indices.data(), desc.Width) != GIF_OK) {
          fail("damaged or truncated pixels");
        }
        std::uint32_t* to = line.data() + desc.Left;
        for (int x = 0; x < desc.Width; ++x) to[x] = palette[from[x]];
      } else if (row == desc.Height) {
        // Clearing once is enough. With Top 2 and Height 3 on a canvas of 8 rows, row 5 wipes the
        // last frame row and rows 6 and 7 reuse the empty line.
        std::fill(line.begin(), line.end(), 0u);
      }
      scaler.addRow(line.data());
    }
    return Bitmap(size.width, size.height, scaler.take());
  }
}

}  // namespace

Bitmap decodeGif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, const DrawnSize& drawn) {
  const GifFunctions& lib = gifFunctions();
  // giflib keeps a pointer to this as UserData, so it is declared before the handle and outlives
  // it.
  GifInput input{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(lib.Open(&input, readGifData, &error), GifCloser{&lib});
  if (!gif) {
    // Running out of memory says nothing about the file, so it is kept apart from
    // ImageDecodeError, on which the loader's fromDisk would delete the stored copy.
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    fail("damaged header");
  }
  return readFirstImage(lib, gif.get(), limits, drawn);
}

}  // namespace talvora::platform::image
