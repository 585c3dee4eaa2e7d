/*
 * Builds ZIP archives in memory in two ways. make_zip() lets libzip write ordinary archives into a
 * growing buffer. The other two makers compress the data with zlib in deflate_repeated() and pass
 * it to lay_out(), which writes the headers by hand, so the unpacked size they state can differ
 * from the real one. The CRC-32 is taken over the real data in both cases.
 */
#include "support/zip_maker.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <zip.h>
#include <zlib.h>

namespace halvoran::test {
namespace {

// ZIP fields are little-endian: put32 of 0x04034b50 gives the bytes 50 4B 03 04, which begin with
// "PK".
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// Raw deflate of `bytes` by a fresh compressor, ended with `flush`: after Z_FULL_FLUSH the
// output is byte-aligned and needs nothing before it, so copies of it can be strung together.
std::string deflate_once(std::string_view bytes, int flush) {
  z_stream z{};
  // Window bits of -15 select raw deflate without the zlib header and trailer, which is the form a
  // ZIP entry holds.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound does not cover the marker that a flush adds, hence the spare 64 bytes.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  // One call must do it all: Z_FINISH has to reach the end of the stream, a flush returns Z_OK,
  // and unread input would mean that the output is cut short.
  if (rc != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate");
  return out;
}

// Raw deflate of `size` bytes taken from `piece` over and over, with their CRC-32.
std::pair<std::string, uint32_t> deflate_repeated(const std::string& piece, uint64_t size) {
  // With a piece of 1 MiB, a size of 2.5 MiB gives 2 whole pieces and a rest of 524288 bytes. The
  // piece must not be empty.
  const uint64_t whole = size / piece.size();
  const auto rest = static_cast<size_t>(size % piece.size());
  const std::string block = whole > 0 ? deflate_once(piece, Z_FULL_FLUSH) : std::string();
  std::string out;
  out.reserve(block.size() * whole + rest + 64);
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t i = 0; i < whole; ++i) {
    // The block is compressed once and copied, but the CRC has to run over the unpacked bytes of
    // every copy.
    out += block;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
  }
  // Needed even when the rest is empty, since this last part carries the final block that ends the
  // deflate stream.
  out += deflate_once(std::string_view(piece).substr(0, rest), Z_FINISH);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(rest));
  return {out, static_cast<uint32_t>(crc)};
}

// A one-entry archive around deflated `data`; sizes past 4 GiB - 1 go into Zip64 fields.
std::string lay_out(const std::string& name, const std::string& data, uint32_t crc, uint64_t unpacked) {
  // 0xFFFFFFFF in a 32-bit size field means "look in the Zip64 field", so a size of exactly that
  // value needs Zip64 too.
  const bool zip64 = unpacked >= 0xFFFFFFFFu;
  const uint16_t version = zip64 ? 45 : 20;
  std::string extra;
  if (zip64) {
    // Zip64 extra field: its id, then 16 bytes of content, the unpacked size before the packed
    // one.
    put16(extra, 0x0001);
    put16(extra, 16);
    put64(extra, unpacked);
    put64(extra, data.size());
  }
  const uint32_t unpacked32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(unpacked);
  const uint32_t packed32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size());

  std::string out;
  put32(out, 0x04034b50);
  put16(out, version);
  put16(out, 0);  // flags
  put16(out, 8);  // deflate
  put16(out, 0);  // time
  put16(out, 0x21);  // date: 1980-01-01
  put32(out, crc);
  put32(out, packed32);
  put32(out, unpacked32);
  put16(out, static_cast<uint32_t>(name.size()));
  put16(out, static_cast<uint32_t>(extra.size()));
  out += name + extra + data;

  // Offset of the central directory: a local header of 30 bytes, a name of 5 and 10 bytes of data
  // put it at 45.
  const auto central = static_cast<uint32_t>(out.size());
  put32(out, 0x02014b50);
  put16(out, version);
  put16(out, version);
  put16(out, 0);
  put16(out, 8);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, crc);
  put32(out, packed32);
  put32(out, unpacked32);
  put16(out, static_cast<uint32_t>(name.size()));
  put16(out, static_cast<uint32_t>(extra.size()));
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  // The local header is the first thing in the archive, so its offset is 0.
  put32(out, 0);  // offset of the local header
  out += name + extra;
  const auto central_size = static_cast<uint32_t>(out.size() - central);

  // End record: disk numbers 0, then one entry on this disk and one in total.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, central_size);
  put32(out, central);
  put16(out, 0);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create a ZIP archive");
  // zip_close() gives up the archive's reference to the target; this extra one keeps the buffer
  // readable until zip_source_free() below.
  zip_source_keep(target);
  for (const auto& [name, content] : entries) {
    // The last argument 0 leaves the content owned by the caller; libzip reads it during
    // zip_close(), so the entries must live until then.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    if (zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("cannot add " + name);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write the ZIP archive");
  zip_stat_t st;
  zip_source_stat(target, &st);
  std::string out(st.size, '\0');
  zip_source_open(target);
  zip_source_read(target, out.data(), st.size);
  zip_source_close(target);
  zip_source_free(target);
  return out;
}

std::string make_zip_claiming(const std::string& name, const std::string& content, uint64_t claimed_size) {
  // The added zero byte makes the piece longer than the content, so no whole piece fits and only
  // the rest is packed: "abc" gives a piece of 4, 0 repeats and a rest of 3. It also keeps the
  // piece non-empty for empty content.
  const auto [data, crc] = deflate_repeated(content + '\0', content.size());
  return lay_out(name, data, crc, claimed_size);
}

std::string make_deflate_bomb(const std::string& name, uint64_t unpacked_size, uint64_t claimed_size) {
  // Zeros are compressed as one block of 1 MiB and repeated, so memory use follows the packed
  // size.
  const auto [data, crc] = deflate_repeated(std::string(1 << 20, '\0'), unpacked_size);
  return lay_out(name, data, crc, claimed_size != 0 ? claimed_size : unpacked_size);
}

}  // namespace halvoran::test
