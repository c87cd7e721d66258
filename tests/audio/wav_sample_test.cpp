// Decoding sound files from memory, and which files count as missing.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "audio_fixture.h"
#include "audio/wav_sample.h"
#include "support/resident_pages.h"

#include <QResource>

namespace tilvana {
namespace {

// Turns sound files into 16-bit samples in two ways and checks both: whole, through decode_wav and
// read_wav, and piece by piece, through WavStream. The files are written on the spot in a chosen
// layout, so the samples that must come back are known. For streams, looped works out the expected
// frames and read_in_pieces collects the actual ones. The tests on compiled-in sounds compare
// against a decoded copy of the same bytes, and the last one also counts the memory pages left
// behind.
class WavDecode : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QByteArray make(const std::vector<std::int16_t>& samples, const WavLayout& layout = {}) {
        const QString path = dir.filePath(QStringLiteral("f.snd"));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that has one to return. The same file is written over each time; callers keep
        // only the bytes.
        EXPECT_TRUE(write_sound(path, samples, layout));
        return file_bytes(path);
    }
};

struct FormatCase {
    const char* label;
    // A libsndfile format word: the container combined with the sample coding.
    int format;
    int channels;
    int rate;
};

TEST_F(WavDecode, SampleFormatsComeOutAs16BitAtTheirRate) {
    const FormatCase cases[] = {
        {"pcm16 mono 44.1k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
        {"pcm16 mono 22.05k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050},
        {"pcm16 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
        {"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050},
        {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
        {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, 44100},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::int16_t> tone = sine(300, 0.05, 0.5, c.rate);
        // With opposite channels a mix of the two would be silence and a swap would turn every
        // sign, so either shows in the comparison below.
        if (c.channels == 2) {  // left the tone, right its negation
            std::vector<std::int16_t> both;
            for (std::int16_t s : tone) both.insert(both.end(), {s, std::int16_t(-s)});
            tone = both;
        }
        const auto pcm = decode_wav(make(tone, {c.rate, c.channels, c.format, {}}));
        ASSERT_TRUE(pcm.has_value());
        EXPECT_EQ(pcm->rate, c.rate);
        EXPECT_EQ(pcm->channels, c.channels);
        // samples counts single values, not frames: 0.05 seconds of stereo at 44100 are 2205
        // frames but 4410 values.
        ASSERT_EQ(pcm->samples.size(), tone.size());
        EXPECT_FALSE(pcm->has_own_loop());
        int worst = 0;
        for (std::size_t i = 0; i < tone.size(); ++i)
            worst = std::max(worst, std::abs(int(pcm->samples[i]) - int(tone[i])));
        // One 8-bit step is 32768 / 128 = 256 in 16-bit units; the limit leaves 4 more for
        // rounding.
        EXPECT_LE(worst, 260) << "8-bit keeps about 1/128 of full scale";
    }
}

TEST_F(WavDecode, UnusableFilesCountAsMissing) {
    const QByteArray good = make(sine(440, 0.1));
    // The cut and the padded file below are made from this one, so it must be usable itself for
    // their refusal to mean anything.
    ASSERT_TRUE(decode_wav(good).has_value());

    QByteArray oversized = good;
    // Adding the whole cap in zeros puts the file over it however short the sound is. The start of
    // the file is still that of a good sound, so only its size speaks against it.
    oversized.append(QByteArray(Pcm::MAX_FILE_BYTES, '\0'));
    // Each row is meant to fail for one reason. The three channel sound lasts 0.03 seconds because
    // its 1323 values split into 441 whole frames of three, which keeps the file itself well
    // formed.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a sound", QByteArray("this is a text file, not a sound at all")},
        {"header cut short", good.left(30)},
        {"no samples", make({})},
        {"another container", make(sine(440, 0.1), {RATE, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {}})},
        {"three channels", make(sine(440, 0.03), {RATE, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}})},
        {"rate too low", make(sine(440, 0.1, 0.5, 4000), {4000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}})},
        {"over the size cap", oversized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(decode_wav(c.bytes).has_value());
    }
}

TEST_F(WavDecode, TooManySamplesCountAsMissingEvenUnderTheByteCap) {
    // 8-bit stereo packs more samples per byte than the cap on samples allows.
    const std::int64_t frames = Pcm::MAX_SAMPLES / 2 + 1;
    // Two values per frame bring the total just past MAX_SAMPLES, while 8-bit coding spends only
    // one byte on each.
    const QByteArray bytes = make(std::vector<std::int16_t>(std::size_t(frames * 2), 0),
                                  {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {}});
    // Were the file over the byte cap as well, the refusal below would say nothing about the cap
    // on samples.
    ASSERT_LE(bytes.size(), Pcm::MAX_FILE_BYTES);
    EXPECT_FALSE(decode_wav(bytes).has_value());
}

TEST_F(WavDecode, AFileThatDeclaresAForwardLoopKeepsIt) {
    const auto looped = decode_wav(make(sine(440, 0.1), {RATE, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                         std::pair{1000, 2000}}));
    ASSERT_TRUE(looped.has_value());
    EXPECT_EQ(looped->loop_start, 1000);
    // The end is exclusive: a stream jumps back on reaching it, so this loop is 1000 frames long.
    EXPECT_EQ(looped->loop_end, 2000);
}

TEST_F(WavDecode, ReadsFromAPathAndTreatsAMissingPathAsMissing) {
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(write_sound(path, sine(440, 0.1)));
    const auto pcm = read_wav(path);
    ASSERT_TRUE(pcm.has_value());
    // 0.1 seconds at 44100 frames a second.
    EXPECT_EQ(pcm->frames(), 4410);
    EXPECT_FALSE(read_wav(dir.filePath(QStringLiteral("nope.wav"))).has_value());
    EXPECT_FALSE(read_wav(QStringLiteral(":/assets/sfx/no_such_sound.wav")).has_value());
}

// The game's own sounds are compiled in and decoded where they lie; the pages they were read from
// are let go afterwards, and the bytes still read the same.
TEST_F(WavDecode, ACompiledInSoundDecodesAsItsBytesDoAndTheBytesStay) {
    for (const char* name : {":/assets/sfx/music_calm.wav", ":/assets/sfx/ui.wav"}) {
        SCOPED_TRACE(name);
        const QString path = QString::fromLatin1(name);
        const QByteArray before = file_bytes(path);
        ASSERT_FALSE(before.isEmpty());
        // The sound decoded from a copy of the bytes is the reference for the one read in place.
        const std::optional<Pcm> copied = decode_wav(before);
        ASSERT_TRUE(copied.has_value());
        const std::optional<Pcm> in_place = read_wav(path);
        ASSERT_TRUE(in_place.has_value());
        EXPECT_EQ(in_place->rate, copied->rate);
        EXPECT_EQ(in_place->channels, copied->channels);
        EXPECT_EQ(in_place->samples, copied->samples);
        EXPECT_EQ(file_bytes(path), before);
        // And again, from the pages read anew.
        const std::optional<Pcm> again = read_wav(path);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->samples, copied->samples);
    }
}


// A different value in every frame, so a frame read from the wrong place shows.
std::vector<std::int16_t> numbered(std::int64_t frames, int channels = 1) {
    std::vector<std::int16_t> out(std::size_t(frames * channels));
    // 7919 and 30011 share no factor, so the first 30011 values all differ; the tests use at most
    // 6000. They run from -15000 to 15010 and fit 16 bits. Index 0 gives -15000, index 1 gives
    // -7081, and index 4 wraps round to -13335.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::int16_t(int(i * 7919 % 30011) - 15000);
    return out;
}

// What a stream must give: frame after frame of the sound, round its loop.
std::vector<std::int16_t> looped(const std::vector<std::int16_t>& samples, int channels,
                                 std::int64_t loop_start, std::int64_t loop_end,
                                 std::int64_t frames) {
    std::vector<std::int16_t> out;
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < frames; ++i, ++at) {
        // The jump comes before the frame is copied, so the frame at loop_end is not given out and
        // the index stays inside the samples when the loop ends with the sound. With a loop from
        // 1000 to 2500, frame 2499 is followed by 1000, and frames 0 to 999 are heard only once.
        if (at == loop_end) at = loop_start;
        for (int c = 0; c < channels; ++c) out.push_back(samples[std::size_t(at * channels + c)]);
    }
    return out;
}

std::vector<std::int16_t> read_in_pieces(WavStream& stream, std::int64_t frames, std::int64_t piece) {
    std::vector<std::int16_t> out(std::size_t(frames * stream.channels()));
    // read counts in frames while the output is indexed in values, hence the factor of channels.
    // The last piece is cut to fit: 20000 frames in pieces of 777 are 25 full reads and one of
    // 575. Reading goes on from where the stream stands, so a caller that wants the beginning
    // rewinds first.
    for (std::int64_t at = 0; at < frames; at += piece)
        stream.read(out.data() + at * stream.channels(), std::min(piece, frames - at));
    return out;
}

TEST_F(WavDecode, AStreamGoesRoundItsLoopFrameByFrameForAsLongAsItIsRead) {
    // The piece lengths do not divide the loops, so the jump back falls inside a read. A piece of
    // 1024 goes round the 300 frame loop several times in a single read.
    const struct {
        const char* label;
        int channels;
        std::optional<std::pair<int, int>> loop;
        std::int64_t piece;
    } cases[] = {
        {"whole sound, mono", 1, std::nullopt, 777},
        {"whole sound, stereo", 2, std::nullopt, 5000},
        {"own loop", 1, std::pair{1000, 2500}, 333},
        {"own loop, pieces longer than the loop", 2, std::pair{100, 400}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::int16_t> samples = numbered(3000, c.channels);
        const QString path = dir.filePath(QStringLiteral("stream.wav"));
        ASSERT_TRUE(write_sound(path, samples, {RATE, c.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.loop}));
        const std::unique_ptr<WavStream> stream = WavStream::open(path);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->rate(), RATE);
        EXPECT_EQ(stream->channels(), c.channels);
        EXPECT_EQ(stream->frames(), 3000);
        EXPECT_EQ(stream->has_own_loop(), c.loop.has_value());
        // A sound without a loop of its own goes round as a whole, from frame 0 to its end.
        const std::int64_t start = c.loop ? c.loop->first : 0;
        const std::int64_t end = c.loop ? c.loop->second : 3000;
        EXPECT_EQ(stream->loop_start(), start);
        EXPECT_EQ(stream->loop_end(), end);
        const std::int64_t frames = 20000;  // many times round
        EXPECT_EQ(read_in_pieces(*stream, frames, c.piece),
                  looped(samples, c.channels, start, end, frames));
        // These values test the edges of the jump. For the loop from 1000 to 2500, 2499 stays
        // 2499, 2500 gives 1000, 2501 gives 1001, and 20000 gives 1000 + 17500 % 1500 = 2000.
        for (std::int64_t played : {std::int64_t(0), end - 1, end, end + 1, frames})
            EXPECT_EQ(stream->frame_at(played),
                      played < end ? played : start + (played - end) % (end - start));
        // Rewinding leads to frame 0, not to the loop start, so any part before the loop is heard
        // again.
        stream->rewind();
        EXPECT_EQ(read_in_pieces(*stream, 500, 500), looped(samples, c.channels, start, end, 500));
    }
}

TEST_F(WavDecode, AStreamOfAMissingOrUnusableFileIsNone) {
    EXPECT_FALSE(WavStream::open(dir.filePath(QStringLiteral("nope.wav"))));
    EXPECT_FALSE(WavStream::open(QStringLiteral(":/assets/sfx/no_such_sound.wav")));
    QFile junk(dir.filePath(QStringLiteral("junk.wav")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(WavStream::open(junk.fileName()));
    const QString aiff = dir.filePath(QStringLiteral("tone.aiff"));
    // A sound file in good order, refused for its container alone.
    ASSERT_TRUE(write_sound(aiff, sine(440, 0.1), {RATE, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {}}));
    EXPECT_FALSE(WavStream::open(aiff));
}

// The music is compiled in and streamed where it lies: a pass through the whole file gives the
// decoded sound, and the pages it went through do not stay with the process.
TEST_F(WavDecode, StreamingACompiledInSoundGivesItsSamplesAndLetsItsPagesGo) {
    const QString path = QStringLiteral(":/assets/sfx/music_calm.wav");
    const QResource resource(path);
    ASSERT_TRUE(resource.isValid());
    // Only in an uncompressed resource are the bytes at data() the sound file itself, which can be
    // read in place.
    ASSERT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const std::optional<Pcm> decoded = decode_wav(file_bytes(path));
    ASSERT_TRUE(decoded.has_value());
    const auto* data = reinterpret_cast<const char*>(resource.data());
    // The division rounds down, so one is added for the partly filled page: 10000 bytes in pages
    // of 4096 count as 3.
    const int pages = int(std::size_t(resource.size()) / page_size()) + 1;
    // Every page is brought in first. Otherwise a low count at the end might only mean that the
    // pages had not been there before.
    touch(data, std::size_t(resource.size()));
    ASSERT_GE(present_pages(data, pages), pages - 1);

    const std::unique_ptr<WavStream> stream = WavStream::open(path);
    ASSERT_TRUE(stream);
    const std::int64_t frames = decoded->frames();
    // Exactly one pass, in reads of a quarter second, so that pages can be let go along the way.
    EXPECT_EQ(read_in_pieces(*stream, frames, stream->rate() / 4), decoded->samples);
    // What is left: the stretch the next read starts in, and what the kernel maps around a read
    // (up to 16 pages), not the file.
    EXPECT_LE(present_pages(data, pages), 40) << "of " << pages;
}

}  // namespace
}  // namespace tilvana
