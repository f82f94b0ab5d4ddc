// Each codec through its library's plainest interface: libpng's simplified API, libwebp's
// advanced one (for the lossless preset and one thread a picture: `pack` runs a picture a core),
// libvorbisenc's variable bit rate, libvorbisfile reading from memory, OpenSSL's EVP digest.
#include "tools/pack_codecs.h"

#include <openssl/evp.h>
#include <png.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include <webp/encode.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "artpack/byte_source.h"

namespace story {

std::optional<std::string> decodePng(std::string_view bytes, Pixels* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::string("cannot decode the PNG: ") + image.message;
  out->alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = out->alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->data.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->data.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    return "cannot decode the PNG: " + why;
  }
  return std::nullopt;
}

std::optional<std::string> encodePng(const Pixels& pixels, std::string* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels.width);
  image.height = static_cast<png_uint_32>(pixels.height);
  image.format = pixels.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data.data(), 0, nullptr))
    return std::string("cannot write the PNG: ") + image.message;
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, pixels.data.data(), 0, nullptr))
    return std::string("cannot write the PNG: ") + image.message;
  out->resize(size);
  return std::nullopt;
}

std::optional<std::string> encodeWebp(const Pixels& pixels, std::optional<int> quality,
                                      std::string* out) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "libwebp is not the version it was built with";
  if (quality) {
    config.quality = static_cast<float>(*quality);
    config.method = 4;
  } else {
    WebPConfigLosslessPreset(&config, 5);
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return "libwebp is not the version it was built with";
  picture.width = pixels.width;
  picture.height = pixels.height;
  picture.use_argb = quality ? 0 : 1;
  const int stride = pixels.width * pixels.channels();
  const int imported = pixels.alpha ? WebPPictureImportRGBA(&picture, pixels.data.data(), stride)
                                    : WebPPictureImportRGB(&picture, pixels.data.data(), stride);
  if (!imported) {
    WebPPictureFree(&picture);
    return "not enough memory for the picture";
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  const int error = picture.error_code;
  WebPPictureFree(&picture);
  if (ok) out->assign(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) return "cannot encode the WebP (libwebp's error " + std::to_string(error) + ")";
  return std::nullopt;
}

std::optional<std::string> encodeOggVorbis(const std::vector<float>& samples, int channels,
                                           int rate, float quality, std::string* out) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return "libvorbisenc cannot encode " + std::to_string(channels) + " channels at " +
           std::to_string(rate) + " Hz";
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x5c5c0001);
  out->clear();
  ogg_page page;
  const auto writePage = [&] {
    out->append(reinterpret_cast<const char*>(page.header),
                static_cast<std::size_t>(page.header_len));
    out->append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  };
  ogg_packet header, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page) != 0) writePage();
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0;; at += kChunk) {
    const std::size_t n = at < frames ? std::min(kChunk, frames - at) : 0;
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] =
              samples[(at + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));  // 0: the end of the stream
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) writePage();
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&stream, &page) != 0) writePage();
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return std::nullopt;
}

std::optional<std::string> decodeWav(std::string_view bytes, std::vector<float>* samples,
                                     SoundInfo* info) {
  MemoryBytes source(bytes);
  if (auto problem = inspectSound(source, info)) return problem;
  if (info->format != SoundFormat::Wav) return "not a WAV file";
  // The data chunk again: inspectSound has proved it is there in full.
  std::size_t at = 12, data = 0;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t length = littleEndian(bytes, at + 4, 4);
    if (bytes.substr(at, 4) == "data") {
      data = at + 8;
      break;
    }
    at += 8 + static_cast<std::size_t>(length) + (length & 1);
  }
  const int width = info->bitsPerSample / 8;
  const std::size_t count = info->frames * static_cast<std::size_t>(info->channels);
  samples->resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = data + i * static_cast<std::size_t>(width);
    float v = 0;
    if (info->floatSamples) {
      if (width == 4) {
        std::uint32_t u = static_cast<std::uint32_t>(littleEndian(bytes, p, 4));
        std::memcpy(&v, &u, 4);
      } else {
        std::uint64_t u = littleEndian(bytes, p, 8);
        double d = 0;
        std::memcpy(&d, &u, 8);
        v = static_cast<float>(d);
      }
    } else if (width == 1) {
      v = (static_cast<float>(static_cast<unsigned char>(bytes[p])) - 128.0f) / 128.0f;
    } else {
      const std::uint64_t u = littleEndian(bytes, p, static_cast<std::size_t>(width));
      const int shift = 64 - 8 * width;
      const auto s = static_cast<std::int64_t>(u << shift) >> shift;  // sign-extended
      v = static_cast<float>(static_cast<double>(s) / static_cast<double>(1ull << (8 * width - 1)));
    }
    (*samples)[i] = v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> oggVorbisFrames(std::string_view bytes) {
  struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
  } reader{bytes};
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* ptr, size_t size, size_t n, void* source) -> size_t {
    auto* r = static_cast<Reader*>(source);
    const std::size_t want = std::min(size * n, r->bytes.size() - r->at);
    std::memcpy(ptr, r->bytes.data() + r->at, want);
    r->at += want;
    return size ? want / size : 0;
  };
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return std::nullopt;
  std::int64_t frames = 0;
  char buffer[16384];
  int section = 0;
  for (;;) {
    const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
    if (n < 0) {
      ov_clear(&file);
      return std::nullopt;
    }
    if (n == 0) break;
    frames += n / (2 * ov_info(&file, -1)->channels);
  }
  ov_clear(&file);
  return frames;
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace story
