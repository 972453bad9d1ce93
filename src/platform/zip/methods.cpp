// Stream decoders for the supported methods. Each pulls compressed chunks from the entry's source,
// decodes into the shared output buffer and hands every filled part to the sink, so no entry is
// ever held whole. Library failures and truncated input are all "i/o error".
#include "platform/zip/methods.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/zip/deflate64.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/format.hpp"

namespace varno::zip {

namespace {

using Result = std::expected<void, std::string>;

// `more` also covers a call that got nowhere for lack of input; pump, not the step, decides
// whether that means truncated data.
enum class Progress { more, done, failed };

// Both counts run from the front of the spans the step was given: pump drops `consumed` bytes from
// its input and hands the first `produced` bytes of the output to the sink.
struct StepResult {
    std::size_t consumed;
    std::size_t produced;
    Progress progress;
};

// Whether compressed bytes may be left over once the decoder reports the end of its stream.
enum class Trailing { allowed, refused };

// The loop every library decoder shares. `step` decodes from `input` into `output` once; it is told
// when the entry's compressed bytes are used up. A call that neither ends the stream nor produces
// anything once the input is exhausted means the data was cut short.
template<class Step>
Result pump(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink, Step&& step,
            Trailing trailing = Trailing::allowed, std::span<const std::byte> input = {})
{
    bool ended = false;
    for (;;) {
        // One chunk can take several steps when it decodes to more than the output holds, so the
        // source is asked again only when the chunk is used up. An empty chunk marks the end, and
        // `ended` then stays set so that next() is not called again.
        if (input.empty() && !ended) {
            auto next = source.next();
            if (!next)
                return std::unexpected(next.error());
            input = *next;
            ended = input.empty();
        }
        StepResult result = step(input, output, ended);
        input = input.subspan(result.consumed);
        // Output goes to the sink before the progress is looked at, because the step that ends the
        // stream usually carries its last bytes. The sink therefore also gets what was decoded
        // just before a failure.
        if (result.produced > 0) {
            if (auto written = sink(output.first(result.produced)); !written)
                return written;
        }
        if (result.progress == Progress::failed)
            return std::unexpected(io_error());
        if (result.progress == Progress::done) {
            // Leftovers can sit in the current chunk or still be unread in the source, so both are
            // checked.
            if (trailing == Trailing::refused && (!input.empty() || source.remaining() != 0))
                return std::unexpected(io_error());
            return {};
        }
        // Exhausted input alone is no error: the decoder may still hold output that did not fit
        // last time, and the loop goes on as long as each step yields some.
        if (ended && input.empty() && result.produced == 0)
            return std::unexpected(io_error());
    }
}

// Runs `body` with the library's stream, ending the stream on every way out.
template<class Stream, class End, class Body>
Result with_stream(Stream& stream, End end, Body body)
{
    // A local object's destructor runs after body() has produced its result, so the stream stays
    // usable throughout the decoding and is released on error returns too. Callers enter only
    // after the library's init succeeded.
    struct Guard {
        Stream& stream;
        End end;
        ~Guard() { end(stream); }
    } guard { stream, end };
    return body();
}

// Stored data needs no decoding, so the source's chunks go to the sink as they are, without the
// shared output buffer.
Result copy_stored(EntryDataSource& source, const EntrySink& sink)
{
    for (;;) {
        auto chunk = source.next();
        if (!chunk)
            return std::unexpected(chunk.error());
        if (chunk->empty())
            return {};
        if (auto written = sink(*chunk); !written)
            return written;
    }
}

Result inflate_deflate(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink)
{
    z_stream stream {};
    // Negative window bits select raw Deflate, without the zlib header and checksum trailer, which
    // ZIP entries do not carry.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::unexpected(io_error());
    return with_stream(stream, [](z_stream& s) { inflateEnd(&s); }, [&] {
        return pump(source, output, sink, [&](std::span<const std::byte> in, std::span<std::byte> out, bool) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
            stream.avail_in = static_cast<uInt>(in.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            int status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible and is not fatal to zlib;
            // reporting it as `more` leaves the verdict to pump's truncation test.
            Progress progress = status == Z_STREAM_END ? Progress::done
                : status == Z_OK || status == Z_BUF_ERROR ? Progress::more
                                                           : Progress::failed;
            // zlib counts avail_in and avail_out down: 1000 bytes offered with 200 left over means
            // 800 consumed.
            return StepResult { in.size() - stream.avail_in, out.size() - stream.avail_out, progress };
        });
    });
}

Result decompress_bzip2(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink)
{
    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return std::unexpected(io_error());
    return with_stream(stream, [](bz_stream& s) { BZ2_bzDecompressEnd(&s); }, [&] {
        return pump(source, output, sink, [&](std::span<const std::byte> in, std::span<std::byte> out, bool) {
            stream.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
            stream.avail_in = static_cast<unsigned>(in.size());
            stream.next_out = reinterpret_cast<char*>(out.data());
            stream.avail_out = static_cast<unsigned>(out.size());
            int status = BZ2_bzDecompress(&stream);
            // Unlike zlib, libbzip2 has no separate code for a call that lacks input; it returns
            // BZ_OK, and pump sees the truncation from the empty output.
            Progress progress = status == BZ_STREAM_END ? Progress::done : status == BZ_OK ? Progress::more : Progress::failed;
            return StepResult { in.size() - stream.avail_in, out.size() - stream.avail_out, progress };
        });
    });
}

// A liblzma decoder (raw LZMA1 or .xz) driven to its end.
Result run_lzma(lzma_stream& stream, EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink,
                Trailing trailing, std::span<const std::byte> input = {})
{
    return with_stream(stream, [](lzma_stream& s) { lzma_end(&s); }, [&] {
        auto step = [&](std::span<const std::byte> in, std::span<std::byte> out, bool ended) {
            stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
            stream.avail_in = in.size();
            stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
            stream.avail_out = out.size();
            // LZMA_FINISH tells liblzma that no more input will come. `ended` never goes back to
            // false, so the action does not return to LZMA_RUN afterwards, which liblzma would
            // reject.
            lzma_ret status = lzma_code(&stream, ended ? LZMA_FINISH : LZMA_RUN);
            Progress progress = status == LZMA_STREAM_END ? Progress::done
                : status == LZMA_OK || status == LZMA_BUF_ERROR ? Progress::more
                                                                 : Progress::failed;
            return StepResult { in.size() - stream.avail_in, out.size() - stream.avail_out, progress };
        };
        return pump(source, output, sink, step, trailing, input);
    });
}

// APPNOTE 5.8.8: a 2-byte LZMA SDK version, a 2-byte properties size (5), then the properties
// (lc/lp/pb and the dictionary size) ahead of a raw LZMA1 stream. The end marker is optional, so
// the decoder is told the size and accepts a marker right after it.
Result decompress_lzma(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink, std::uint64_t size)
{
    constexpr std::size_t properties_size = 5;
    constexpr std::size_t header_size = 4 + properties_size;
    std::array<std::uint8_t, header_size> header {};
    std::span<const std::byte> rest;
    // The header may be split over chunks of any size. With chunks of 4 and 100 bytes, the first
    // gives 4, the second 5, and `rest` keeps the remaining 95 as the start of the LZMA stream.
    for (std::size_t have = 0; have < header_size;) {
        auto chunk = source.next();
        if (!chunk)
            return std::unexpected(chunk.error());
        if (chunk->empty())
            return std::unexpected(io_error());
        std::size_t take = std::min(header_size - have, chunk->size());
        std::memcpy(header.data() + have, chunk->data(), take);
        have += take;
        rest = chunk->subspan(take);
    }
    // The properties byte packs (pb * 5 + lp) * 9 + lc with lc below 9 and lp and pb below 5, so
    // 225 and above are invalid. For example 93 gives lc 3, lp 0, pb 2.
    if ((header[2] | header[3] << 8) != properties_size || header[4] >= 9 * 5 * 5)
        return std::unexpected(io_error());

    lzma_options_lzma options {};
    options.lc = header[4] % 9;
    options.lp = header[4] / 9 % 5;
    options.pb = header[4] / 45;
    // The top byte is widened first because shifting it by 24 as a plain int could reach the sign
    // bit.
    std::uint32_t dictionary = header[5] | header[6] << 8 | header[7] << 16 | std::uint32_t(header[8]) << 24;
    // No match reaches further back than the output is long, so a smaller dictionary decodes the same.
    options.dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dictionary, size)));
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // liblzma takes the 64-bit size in two halves: 5 GiB, 0x140000000, becomes low 0x40000000 and
    // high 1.
    options.ext_size_low = static_cast<std::uint32_t>(size);
    options.ext_size_high = static_cast<std::uint32_t>(size >> 32);
    std::array<lzma_filter, 2> filters { lzma_filter { LZMA_FILTER_LZMA1EXT, &options }, lzma_filter { LZMA_VLI_UNKNOWN, nullptr } };

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters.data()) != LZMA_OK)
        return std::unexpected(io_error());
    // `rest` goes in as pump's first input, since the source has already handed those bytes out.
    // If it is empty, pump simply fetches the next chunk.
    return run_lzma(stream, source, output, sink, Trailing::allowed, rest);
}

Result decompress_xz(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // UINT64_MAX turns the decoder's memory limit off. Without the LZMA_CONCATENATED flag it stops
    // after the first .xz stream, so with Trailing::refused a second stream or padding is an
    // error.
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK)
        return std::unexpected(io_error());
    return run_lzma(stream, source, output, sink, Trailing::refused);
}

Result decompress_zstd(EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink)
{
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (!stream)
        return std::unexpected(io_error());
    bool complete = false; // the last call finished a frame and flushed it; another one may follow
    return with_stream(stream, [](ZSTD_DStream* s) { ZSTD_freeDStream(s); }, [&] {
        return pump(source, output, sink, [&](std::span<const std::byte> in, std::span<std::byte> out, bool ended) {
            // A finished frame is not reported as the end, because more frames may follow. With
            // two frames, `complete` turns true after the first, the remaining input starts the
            // second, and only the empty input after that one gives `done`. Data cut inside a
            // frame leaves `complete` false and falls to pump's truncation test.
            if (ended && in.empty() && complete)
                return StepResult { 0, 0, Progress::done };
            ZSTD_inBuffer in_buffer { in.data(), in.size(), 0 };
            ZSTD_outBuffer out_buffer { out.data(), out.size(), 0 };
            std::size_t pending = ZSTD_decompressStream(stream, &out_buffer, &in_buffer);
            // Zero means the frame is fully decoded and flushed; other values are a hint for the
            // next read or an error code, so an error also leaves this false.
            complete = pending == 0;
            return StepResult { in_buffer.pos, out_buffer.pos, ZSTD_isError(pending) ? Progress::failed : Progress::more };
        });
    });
}

} // namespace

// Must name the same methods as the switch in decode(). method::aes is in neither, so passing it
// to decode() ends in the unsupported text.
bool method_supported(std::uint16_t number)
{
    switch (number) {
    case method::stored:
    case method::deflate:
    case method::deflate64:
    case method::bzip2:
    case method::lzma:
    case method::zstandard:
    case method::xz:
        return true;
    default:
        return false;
    }
}

Result decode(const Decoding& decoding, EntryDataSource& source, std::span<std::byte> output, const EntrySink& sink)
{
    switch (decoding.method) {
    case method::stored:
        return copy_stored(source, sink);
    case method::deflate:
        return inflate_deflate(source, output, sink);
    case method::deflate64:
        return inflate64(source, sink);
    case method::bzip2:
        return decompress_bzip2(source, output, sink);
    case method::lzma:
        // Only this method needs the size, since a raw LZMA stream may have no end marker to stop
        // at.
        return decompress_lzma(source, output, sink, decoding.uncompressed_size);
    case method::zstandard:
        return decompress_zstd(source, output, sink);
    case method::xz:
        return decompress_xz(source, output, sink);
    default:
        return std::unexpected(unsupported_archive("Compression method not supported"));
    }
}

} // namespace varno::zip
