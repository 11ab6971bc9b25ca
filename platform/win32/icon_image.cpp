// PNG decoding with the Windows Imaging Component and 32-bit icons with an alpha channel.
#include "platform/win32/icon_image.h"

#include <wincodec.h>

#include <algorithm>

namespace zelk::platform::win32 {

namespace {

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

std::optional<RgbaImage> decode_png(std::string_view png, std::uint32_t size) {
  if (png.empty() || size == 0) return std::nullopt;
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  std::optional<RgbaImage> image;
  {
    Released<IWICImagingFactory> factory;
    Released<IWICStream> stream;
    Released<IWICBitmapDecoder> decoder;
    Released<IWICBitmapFrameDecode> frame;
    Released<IWICBitmapScaler> scaler;
    Released<IWICFormatConverter> converter;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out()))) &&
        SUCCEEDED(factory->CreateStream(stream.out())) &&
        SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                               static_cast<DWORD>(png.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) &&
        SUCCEEDED(decoder->GetFrame(0, frame.out())) && SUCCEEDED(factory->CreateBitmapScaler(scaler.out())) &&
        SUCCEEDED(scaler->Initialize(frame.p, size, size, WICBitmapInterpolationModeFant)) &&
        SUCCEEDED(factory->CreateFormatConverter(converter.out())) &&
        SUCCEEDED(converter->Initialize(scaler.p, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom))) {
      RgbaImage decoded{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
      if (SUCCEEDED(converter->CopyPixels(nullptr, size * 4, static_cast<UINT>(decoded.pixels.size()),
                                          decoded.pixels.data())))
        image = std::move(decoded);
    }
  }
  if (com) CoUninitialize();
  return image;
}

RgbaImage with_overlay(const RgbaImage& base, const RgbaImage& overlay) {
  RgbaImage out = base;
  const std::uint32_t width = std::min(base.width, overlay.width);
  const std::uint32_t height = std::min(base.height, overlay.height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t o = (std::size_t{overlay.height - height + y} * overlay.width + (overlay.width - width + x)) * 4;
      const std::size_t b = (std::size_t{base.height - height + y} * base.width + (base.width - width + x)) * 4;
      const unsigned a = overlay.pixels[o + 3];
      const unsigned under = out.pixels[b + 3] * (255 - a) / 255;
      const unsigned alpha = a + under;
      for (int c = 0; c < 3; ++c)
        out.pixels[b + c] = alpha == 0 ? 0
                                       : static_cast<std::uint8_t>((overlay.pixels[o + c] * a + out.pixels[b + c] * under) / alpha);
      out.pixels[b + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return out;
}

UniqueIcon icon_from_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  UniqueIcon icon(CreateIconIndirect(&info));
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

}  // namespace zelk::platform::win32
