/*
 * Turns a job being sent into one self-checking byte string on disk and reads it back after a
 * crash. The bytes are a fixed part (header, job, description) with its CRC, then two slots that
 * hold the progress state in turn. buildSendJournal and parseSendJournal must agree field by
 * field, as must journalSlotRecord and readSlot. SendJournal::create writes the whole file once;
 * afterwards record rewrites one slot at a time, with a generation number telling which slot is
 * newer. On restart, inspectSendJournal reports what lies in the folder, then takeOver resumes a
 * usable journal or setSendJournalAside renames it.
 */
#include "link/send_journal.h"

#include <bit>
#include <cstring>
#include <ctime>

#include "common/file_io.h"
#include "common/platform_files.h"
#include "common/platform_system.h"
#include "engine/crc32.h"
#include "link/restart_file.h"

namespace melotir {
namespace {

constexpr std::string_view kMagic = "MELOTIR SENDJRNL";
constexpr std::string_view kSlotMagic = "SLOT";
// The sum of the fields journalSlotRecord writes: 4 + 8 + 1 + 1 + 8 + 8 + 1 + 4 + 5 + 4 = 44. The
// last 4 are the CRC of the 40 before them. A field added there has to be counted here and read in
// readSlot.
constexpr std::size_t kSlotRecordSize = 44;
// Each slot has a sector of its own: a write torn by a power cut harms one slot only.
constexpr std::uint64_t kSlotSpacing = 512;
// The longest journal read back: the longest job and what goes with it.
constexpr std::size_t kJournalLimit = kRestartFileLimit + (1u << 20);

void putU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
// Low byte first whatever the machine's own byte order: 0x1234 goes out as 34 12. Reader::number
// reverses this.
void putU16(std::string& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Stores a two-byte length and then the text. Text beyond 65535 bytes is cut, so that the length
// always matches the bytes that follow it.
void putText(std::string& out, const std::string& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
    putU16(out, static_cast<std::uint16_t>(n));
    out.append(text, 0, n);
}

// Reads little-endian fields; any read past the end marks it short.
class Reader {
public:
    explicit Reader(std::string_view bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {}
    bool fits(std::size_t n) const { return !short_ && at_ + n <= bytes_.size(); }
    std::uint64_t number(int size) {
        if (!fits(static_cast<std::size_t>(size))) {
            short_ = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
        at_ += static_cast<std::size_t>(size);
        return v;
    }
    std::string_view bytes(std::size_t n) {
        if (!fits(n)) {
            short_ = true;
            return {};
        }
        const std::string_view out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }
    // The length is read first, then that many bytes. If either runs past the end the result is
    // empty and the reader is short, which tells it from a stored empty text.
    std::string text() { return std::string(bytes(static_cast<std::size_t>(number(2)))); }
    bool ok() const { return !short_; }
    std::size_t at() const { return at_; }

private:
    std::string_view bytes_;
    std::size_t at_;
    bool short_ = false;
};

std::uint32_t crcOf(std::string_view bytes) {
    return Crc32Update(0, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Rounds up to the next multiple of 512, leaving an exact multiple as it is: 700 gives 1211 / 512
// * 512 = 1024, and 512 stays 512.
std::uint64_t slotsStart(std::uint64_t fixedEnd) { return (fixedEnd + kSlotSpacing - 1) / kSlotSpacing * kSlotSpacing; }

// True only for a whole slot record. The state and generation are filled in before the checks are
// finished, so after false they may hold leftovers and must not be used.
bool readSlot(std::string_view bytes, std::uint64_t offset, JournalState& state, std::uint64_t& generation) {
    if (offset + kSlotRecordSize > bytes.size()) return false;
    const std::string_view record = bytes.substr(offset, kSlotRecordSize);
    if (record.substr(0, 4) != kSlotMagic) return false;
    Reader r(record, 4);
    generation = r.number(8);
    // Phase and kind stay plain numbers until their ranges are checked below, so no value outside
    // the enums gets into the state.
    const auto phase = static_cast<std::uint8_t>(r.number(1));
    state.xyShift = static_cast<std::uint8_t>(r.number(1));
    state.baseCount = static_cast<std::int64_t>(r.number(8));
    state.executedAnswered = static_cast<std::int64_t>(r.number(8));
    const auto kind = static_cast<std::uint8_t>(r.number(1));
    state.announced.index = static_cast<std::uint32_t>(r.number(4));
    const std::string_view frame = r.bytes(5);
    const auto crc = static_cast<std::uint32_t>(r.number(4));
    if (!r.ok() || crc != crcOf(record.substr(0, kSlotRecordSize - 4))) return false;
    if (phase < 1 || phase > 3 || kind > 2) return false;
    state.phase = static_cast<JournalPhase>(phase);
    state.announced.kind = static_cast<AnnouncedFrame::Kind>(kind);
    std::memcpy(state.announced.bytes.data(), frame.data(), 5);
    // Generations start at 1. Zero is what callers hold before they have read a slot, so a record
    // claiming it is refused.
    return generation > 0;
}

FoundJournal damaged(std::string problem) {
    FoundJournal found;
    found.kind = FoundJournal::Kind::Damaged;
    found.problem = std::move(problem);
    return found;
}

std::string asideStamp(std::int64_t when) {
    // The date is in local time. tm_year counts from 1900 and tm_mon from 0, hence the additions;
    // the result is 15 characters.
    const std::tm t = localTime(static_cast<std::time_t>(when));
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

// Field order is the format: parseSendJournal reads the same fields in the same order, and a
// change to either needs the other changed and a new kSendJournalVersion, since old journals are
// told apart by that number alone.
std::string buildSendJournal(const TransportJob& job, const JobDescription& description, const std::string& portName,
                             const JournalState& first) {
    std::string out(kMagic);
    putU32(out, kSendJournalVersion);
    const std::size_t lengthAt = out.size();
    putU32(out, 0);  // the fixed part's length, filled in below
    putU8(out, job.mode == MachineMode::Portrait ? 1 : 0);
    putU8(out, job.startXYShift);
    out.append(reinterpret_cast<const char*>(job.deviceTones.data()), job.deviceTones.size());
    putU32(out, static_cast<std::uint32_t>(job.commandCount()));
    putU32(out, static_cast<std::uint32_t>(description.widthMm));
    putU32(out, static_cast<std::uint32_t>(description.heightMm));
    putU8(out, description.conversionMode);
    putText(out, description.pictureName);
    putText(out, description.picturePath);
    putText(out, description.toneTableName);
    putText(out, portName);
    // Doubles are stored as their bit patterns, so they come back exactly, with no rounding
    // through text.
    for (const ToneEntry& tone : description.tones) {
        putU64(out, std::bit_cast<std::uint64_t>(tone.v));
        putU64(out, std::bit_cast<std::uint64_t>(tone.p));
    }
    out.append(reinterpret_cast<const char*>(job.commands.data()),
               static_cast<std::size_t>(job.commandCount()) * kCommandSize);
    // The length counts from the first magic byte up to, but not including, the CRC. It is patched
    // in before the CRC is taken because the CRC covers it too.
    const auto fixedLength = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<char>((fixedLength >> (8 * i)) & 0xFF);
    putU32(out, crcOf(out));
    // Both slots are part of the file from the start: an update never grows it.
    const std::uint64_t slots = slotsStart(out.size());
    out.resize(slots + 2 * kSlotSpacing, '\0');
    // Generation 1 goes into slot 0. Slot 1 stays all zeros, lacks the slot magic and so reads as
    // not whole until the second state is written.
    const std::string record = journalSlotRecord(first, 1);
    out.replace(slots, record.size(), record);
    return out;
}

std::string journalSlotRecord(const JournalState& state, std::uint64_t generation) {
    std::string out(kSlotMagic);
    putU64(out, generation);
    putU8(out, static_cast<std::uint8_t>(state.phase));
    putU8(out, state.xyShift);
    putU64(out, static_cast<std::uint64_t>(state.baseCount));
    putU64(out, static_cast<std::uint64_t>(state.executedAnswered));
    putU8(out, static_cast<std::uint8_t>(state.announced.kind));
    putU32(out, state.announced.index);
    out.append(reinterpret_cast<const char*>(state.announced.bytes.data()), 5);
    putU32(out, crcOf(out));
    return out;
}

// Needs the header of a journal already built or checked, as it does not report a short one. The
// length sits after the 16 magic bytes and the 4 of the version; the 4 added to it step over the
// CRC, giving the same start that buildSendJournal used.
std::uint64_t journalSlotOffset(std::string_view journal, int slot) {
    Reader r(journal, kMagic.size() + 4);
    const std::uint64_t fixedLength = r.number(4);
    return slotsStart(fixedLength + 4) + static_cast<std::uint64_t>(slot) * kSlotSpacing;
}

// Checks go from the outside in: magic, version, length, CRC, fields, commands, slots. The version
// comes before the rest because another version may lay out everything after it differently, and
// such a journal is Foreign rather than Damaged.
FoundJournal parseSendJournal(std::string_view bytes) {
    if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic) {
        return damaged("это не журнал отправки");
    }
    Reader head(bytes, kMagic.size());
    const auto version = static_cast<std::uint32_t>(head.number(4));
    if (version != kSendJournalVersion) {
        FoundJournal found;
        found.kind = FoundJournal::Kind::Foreign;
        found.problem = "журнал записан другой версией программы (формат " + std::to_string(version) + ")";
        return found;
    }
    const std::uint64_t fixedLength = head.number(4);
    // The sum is done in 64 bits, so a length near the 32-bit limit cannot wrap past the test. The
    // lower bound is 24, the header already read; a smaller length would put the end before the
    // first field.
    if (fixedLength + 4 > bytes.size() || fixedLength < head.at()) return damaged("журнал обрезан");
    Reader crcAt(bytes, static_cast<std::size_t>(fixedLength));
    if (crcAt.number(4) != crcOf(bytes.substr(0, static_cast<std::size_t>(fixedLength)))) {
        return damaged("контрольная сумма журнала не сходится");
    }
    // This reader sees the fixed part only, so a wrong text length or command count makes it short
    // instead of running on into the CRC or the slots.
    Reader r(bytes.substr(0, static_cast<std::size_t>(fixedLength)), head.at());
    FoundJournal found;
    auto job = std::make_shared<TransportJob>();
    job->mode = r.number(1) == 1 ? MachineMode::Portrait : MachineMode::Text;
    job->startXYShift = static_cast<std::uint8_t>(r.number(1));
    const std::string_view tones = r.bytes(job->deviceTones.size());
    // When the reader is short the view is empty, and copying from it would read memory that is
    // not there. The failure itself is reported further down, with the other fields.
    if (r.ok()) std::memcpy(job->deviceTones.data(), tones.data(), tones.size());
    const std::uint64_t commands = r.number(4);
    JobDescription& description = found.contents.description;
    description.widthMm = static_cast<std::int32_t>(r.number(4));
    description.heightMm = static_cast<std::int32_t>(r.number(4));
    description.conversionMode = static_cast<std::uint8_t>(r.number(1));
    description.pictureName = r.text();
    description.picturePath = r.text();
    description.toneTableName = r.text();
    found.contents.portName = r.text();
    for (ToneEntry& tone : description.tones) {
        tone.v = std::bit_cast<double>(r.number(8));
        tone.p = std::bit_cast<double>(r.number(8));
    }
    const std::string_view stream = r.bytes(static_cast<std::size_t>(commands) * kCommandSize);
    // The fields must end exactly where the fixed part does: leftover bytes mean the counts
    // disagree with the content even though the CRC matched.
    if (!r.ok() || r.at() != fixedLength) return damaged("журнал повреждён: его части не сходятся");
    if (const auto bad = findBadCommand(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size())) {
        return damaged("в журнале " + *bad);
    }
    // The commands are copied because the stream is only a view into the caller's bytes, while the
    // job outlives them.
    job->commands.assign(stream.begin(), stream.end());
    found.contents.job = std::move(job);

    // The newer of the two whole slots.
    JournalState states[2];
    std::uint64_t generations[2] = {0, 0};
    bool whole[2];
    for (int slot = 0; slot < 2; ++slot) {
        whole[slot] = readSlot(bytes, journalSlotOffset(bytes, slot), states[slot], generations[slot]);
    }
    if (!whole[0] && !whole[1]) return damaged("в журнале нет целой записи о ходе отправки");
    // Slot 0 wins when it is the only whole one or has the higher generation. With slot 0 at 5 and
    // slot 1 at 4, slot 0 is taken; if slot 0 is torn, slot 1 still gives state 4.
    const int newest = !whole[1] || (whole[0] && generations[0] > generations[1]) ? 0 : 1;
    const JournalState& state = states[newest];
    const std::int64_t total = static_cast<std::int64_t>(commands);
    // A slot can be whole and still not fit this job. Counts must satisfy 0 <= base <= executed <=
    // total. In the data phase, with 10 commands, a data frame may carry index 0 to 9 and the end
    // of the job exactly 10; no announced frame at all is refused.
    const bool consistent =
        state.baseCount >= 0 && state.baseCount <= total && state.executedAnswered >= state.baseCount &&
        state.executedAnswered <= total &&
        (state.phase != JournalPhase::Data ||
         (state.announced.kind == AnnouncedFrame::Kind::Data && state.announced.index < total) ||
         (state.announced.kind == AnnouncedFrame::Kind::EndOfJob && state.announced.index == total));
    if (!consistent) return damaged("запись о ходе отправки не сходится с заданием");
    found.contents.state = state;
    found.kind = FoundJournal::Kind::Resumable;
    return found;
}

std::string sendJournalPath(const std::string& folder) { return folder + kSendJournalFileName; }

FoundJournal inspectSendJournal(const std::string& folder) {
    const std::string path = sendJournalPath(folder);
    // The lock is looked at first: a held journal is reported as Running without reading it, since
    // its owner may be rewriting a slot at that moment.
    switch (lockOf(path)) {
        case FileLock::NoFile:
            return {};
        case FileLock::Held: {
            FoundJournal found;
            found.kind = FoundJournal::Kind::Running;
            return found;
        }
        case FileLock::Free:
            break;
    }
    std::string bytes;
    const FileRead read = readRegularFile(path, kJournalLimit, bytes);
    // The file can vanish between the lock check and the read; that counts as no journal, not as a
    // damaged one.
    if (read == FileRead::Missing) return {};
    FoundJournal found = read == FileRead::Done ? parseSendJournal(bytes) : damaged("журнал не читается");
    found.writtenAt = statusOfPath(path).modified;
    return found;
}

std::string setSendJournalAside(const std::string& folder) {
    const std::string path = sendJournalPath(folder);
    const std::string base = std::string(kSendJournalFileName) + "-" + asideStamp(statusOfPath(path).modified);
    // The first try is the bare dated name, then "-2" up to "-99" while names are taken. A failed
    // move ends the search at once, as another name would not help, and the journal stays where it
    // was.
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        switch (moveFileUnlessTaken(path, folder + name)) {
            case MoveResult::Moved:
                syncFolder(folder);
                return name;
            case MoveResult::Taken:
                continue;
            case MoveResult::Failed:
                return {};
        }
    }
    return {};
}

std::unique_ptr<SendJournal> SendJournal::create(const std::string& folder, const TransportJob& job,
                                                 const JobDescription& description, const std::string& portName,
                                                 std::string* error) {
    // The defaults supply the rest of a new job's state: Positioning, nothing executed, no frame
    // announced.
    JournalState first;
    first.xyShift = job.startXYShift;
    const std::string bytes = buildSendJournal(job, description, portName, first);
    std::unique_ptr<SendJournal> journal(new SendJournal);
    journal->file_ = DurableFile::create(sendJournalPath(folder), bytes, error);
    if (!journal->file_) return nullptr;
    journal->slotOffsets_[0] = journalSlotOffset(bytes, 0);
    journal->slotOffsets_[1] = journalSlotOffset(bytes, 1);
    // Matches the record buildSendJournal put into slot 0, so the first record() writes generation
    // 2 into slot 1.
    journal->generation_ = 1;
    journal->state_ = first;
    return journal;
}

std::unique_ptr<SendJournal> SendJournal::takeOver(const std::string& folder) {
    const std::string path = sendJournalPath(folder);
    // Opened before it is read, so that what is parsed is the journal this run already holds. On
    // each early return below, the handle is let go again.
    auto file = DurableFile::open(path);
    if (!file) return nullptr;
    std::string bytes;
    if (readRegularFile(path, kJournalLimit, bytes) != FileRead::Done) return nullptr;
    const FoundJournal found = parseSendJournal(bytes);
    if (found.kind != FoundJournal::Kind::Resumable) return nullptr;
    std::unique_ptr<SendJournal> journal(new SendJournal);
    journal->file_ = std::move(file);
    journal->slotOffsets_[0] = journalSlotOffset(bytes, 0);
    journal->slotOffsets_[1] = journalSlotOffset(bytes, 1);
    // Finds the highest generation among the whole slots, which the parsed result does not carry.
    // Numbering goes on from there: with 7 whole in slot 0 and a torn slot 1, the next record is 8
    // and overwrites the torn one.
    for (int slot = 0; slot < 2; ++slot) {
        JournalState ignored;
        std::uint64_t generation = 0;
        if (readSlot(bytes, journal->slotOffsets_[slot], ignored, generation)) {
            journal->generation_ = std::max(journal->generation_, generation);
        }
    }
    journal->state_ = found.contents.state;
    return journal;
}

// Generation g goes into slot (g - 1) % 2: 2 into slot 1, 3 into slot 0. The members advance only
// after a successful write, so a retry after a failure aims at the same slot and leaves the last
// good state alone. False also after remove().
bool SendJournal::record(const JournalState& state) {
    if (!file_) return false;
    const std::uint64_t generation = generation_ + 1;
    // The slot the newest state is not in: a torn write leaves that one whole.
    if (!file_->writeAt(slotOffsets_[(generation - 1) % 2], journalSlotRecord(state, generation))) return false;
    generation_ = generation;
    state_ = state;
    return true;
}

// Dropping the handle makes later record() calls return false and a second remove() do nothing.
void SendJournal::remove() {
    if (file_) file_->remove();
    file_.reset();
}

}  // namespace melotir
