/*
 * Runs UnzipHelper against archives made on the spot by the common tools or by the Python scripts
 * below, and judges the result by the observer's callbacks, the destination folder and the install
 * record. A test makes an archive, calls Extract, which stores the helper in the fixture and
 * unpacks in the same call, then reads the events that RecordingObserver gathered. Handlers hung
 * on the observer can cancel the running helper because it is already stored by then. The record
 * is read last, as reading it destroys the shared log object. A sentinel folder beside the
 * destination shows whether an extraction reached outside it.
 */
#include "archive/ArchiveDestination.h"
#include "ArchiveFixtures.h"
#include "archive/ArchiveObserver.h"
#include "base/CommonSingleton.h"
#include "record/InstallerLogSingleton.h"
#include "TestEnvironment.h"
#include "archive/UnzipHelper.h"
#include "WxTestSupport.h"

#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using archive_test::Python;
using archive_test::RunProgram;
using archive_test::Snapshot;
using tessel_test::ReadFile;
using tessel_test::WriteFile;

namespace {

// Builds a tar or zip from a JSON member list: name, type (file, dir, sym, link),
// data, mode, target. The usual tools refuse most of what the hostile cases need.
const char* const kMakeArchive = R"PY(
import io, json, sys, tarfile, zipfile
out, fmt, members = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
if fmt == 'zip':
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
        for m in members:
            info = zipfile.ZipInfo(m['name'])
            mode = m.get('mode', 0o644)
            if m.get('type') == 'sym':
                info.external_attr = (0o120777 << 16)
                info.create_system = 3
                z.writestr(info, m['target'])
            else:
                info.external_attr = (mode << 16)
                z.writestr(info, m.get('data', ''))
    sys.exit(0)
formats = {'gnu': tarfile.GNU_FORMAT, 'pax': tarfile.PAX_FORMAT, 'ustar': tarfile.USTAR_FORMAT}
mode = 'w:gz' if out.endswith('gz') else 'w'
with tarfile.open(out, mode, format=formats[fmt]) as t:
    for m in members:
        info = tarfile.TarInfo(m['name'])
        info.mode = m.get('mode', 0o644)
        kind = m.get('type', 'file')
        data = m.get('data', '').encode()
        if kind == 'dir':
            info.type = tarfile.DIRTYPE
            info.mode = m.get('mode', 0o755)
            t.addfile(info)
        elif kind == 'sym':
            info.type = tarfile.SYMTYPE
            info.linkname = m['target']
            t.addfile(info)
        elif kind == 'link':
            info.type = tarfile.LNKTYPE
            info.linkname = m['target']
            t.addfile(info)
        else:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
)PY";

// Writes a tar by hand, header by header, the way old writers did (no ustar magic):
// JSON members with name, type (one character, "\u0000" for none), the size field
// (defaults to the data's length) and the data that follows.
const char* const kRawTar = R"PY(
import json, sys
out, members = sys.argv[1], json.loads(sys.argv[2])
blob = b''
for m in members:
    data = m.get('data', '').encode()
    h = bytearray(512)
    name = m['name'].encode()
    h[0:len(name)] = name
    h[100:108] = b'0000644\0'
    h[108:116] = b'0000000\0'
    h[116:124] = b'0000000\0'
    h[124:136] = b'%011o\0' % m.get('size', len(data))
    h[136:148] = b'%011o\0' % 0
    h[156:157] = m.get('type', '0').encode()
    h[148:156] = b' ' * 8
    h[148:156] = b'%06o\0 ' % sum(h)
    blob += bytes(h) + data + b'\0' * ((-len(data)) % 512)
open(out, 'wb').write(blob + b'\0' * 1024)
)PY";

// A file with holes: data at a few places, nothing between.
const char* const kSparseFile = R"PY(
import sys
with open(sys.argv[1], 'wb') as f:
    for at, text in ((0, b'head'), (1 << 20, b'middle'), (3 << 20, b'tail')):
        f.seek(at)
        f.write(text * 100)
    f.truncate(5 << 20)
)PY";

// One observer callback, kept in arrival order. The two kinds of event share this form so that a
// test can compare them as one sequence.
struct Event
{
    // True when it came through VStartedExtracting. Failures before the first entry arrive that
    // way too, so true does not mean that the extraction began; status tells.
    bool started;
    int done;
    int total;
    ArchiveObserver::ArchiveStatus status;
};

// Stores the event callbacks and passes each on to an optional handler. Data progress is only
// counted, not stored, so events.size() stays the number of start and entry reports.
class RecordingObserver : public ArchiveObserver
{
public:
    void VStartedExtracting(int count, ArchiveStatus status) override
    {
        // The start callback carries one number, so it fills both done and total. Tests that need
        // the announced entry count read it from the first event.
        events.push_back({true, count, count, status});
        // The event is stored before the handler runs, so a handler that looks at events finds the
        // current one there. The reference points into the vector and holds only until the next
        // event is added.
        if (onEvent)
            onEvent(events.back());
    }
    void VExtractProgress(int done, int total, ArchiveStatus status) override
    {
        events.push_back({false, done, total, status});
        if (onEvent)
            onEvent(events.back());
    }
    void VDataProgress(wxFileOffset done, wxFileOffset total) override
    {
        // Counted before the handler runs, so a handler that cancels on its first call leaves the
        // count at 1 if no further report follows.
        ++dataCalls;
        if (onData)
            onData(done, total);
    }

    // With no events this gives ARCHIVE_STARTED, which matches none of the end states. An
    // extraction that reported nothing therefore fails a check for an error, a cancel or a finish.
    ArchiveStatus Last() const { return events.empty() ? ARCHIVE_STARTED : events.back().status; }
    bool Finished() const { return !events.empty() && Last() == ARCHIVE_FINISHED; }

    std::vector<Event> events;
    int dataCalls = 0;
    // Both handlers are empty unless a test sets them, which it must do before Extract, since the
    // whole extraction runs inside that call.
    std::function<void(const Event&)> onEvent;
    std::function<void(wxFileOffset, wxFileOffset)> onData;
};

// Gives each test a work folder with the destination and a sentinel folder side by side, so that a
// name such as "../sentinel/evil" would land in the sentinel if it were followed.
class ArchiveTest : public tessel_test::TesselTest
{
protected:
    void SetUp() override
    {
        TesselTest::SetUp();
        // The log singleton belongs to the process, not to the test, so it is dropped here and
        // again in TearDown. Otherwise a record opened by one test could still be in use in the
        // next.
        CommonSingleton<InstallerLogSingleton>::Destroy();
        m_root = Env().Root() + "/work";
        m_dest = m_root + "/dest";
        ::mkdir(m_root.c_str(), 0755);
        // The sentinel folder is not made beforehand, so this counts on WriteFile to create the
        // parents. The destination itself is left absent, and tests that need it there make it.
        ASSERT_TRUE(WriteFile(m_root + "/sentinel/keep.txt", "precious"));
        // Taken before anything is extracted. The comparison covers names, kinds, modes and
        // content, so a changed mode on keep.txt counts as well.
        m_sentinel = Snapshot(m_root + "/sentinel");
    }
    void TearDown() override
    {
        CommonSingleton<InstallerLogSingleton>::Destroy();
        TesselTest::TearDown();
    }

    // Returns the path even if the script fails. The check is an EXPECT because the ASSERT macros
    // return without a value and cannot be used here; the JSON in the message tells which archive
    // it was.
    std::string Make(const std::string& file, const std::string& format, const std::string& json)
    {
        const std::string path = m_root + "/" + file;
        EXPECT_EQ(Python(kMakeArchive, {path, format, json}), 0) << json;
        return path;
    }

    // Extracts with the install record open in the destination's parent.
    bool Extract(const std::string& archive, RecordingObserver& observer, bool record = true)
    {
        // Stays null when record is false, so such a run passes no writer and opens no record.
        InstallerLogWriter* writer = nullptr;
        if (record)
        {
            // The record is opened in m_root, one level above the destination. That is why
            // RecordText looks for Install.log there and why the recorded paths contain "dest".
            CommonSingleton<InstallerLogSingleton>::Instance()->InitInstallLog(
                wxString::FromUTF8(m_root + "/"), false);
            writer = CommonSingleton<InstallerLogSingleton>::Instance()->GetWriter();
        }
        // Held in the fixture and not in a local variable, since cancel handlers reach it through
        // m_helper while UnzipFile is still running. It also outlives the test's local observer,
        // which the weak reference allows: it turns null when the observer goes.
        m_helper.reset(new UnzipHelper(wxWeakRef<ArchiveObserver>(&observer), writer));
        return m_helper->UnzipFile(wxString::FromUTF8(archive), wxString::FromUTF8(m_dest));
    }

    // Ends the record and returns its text. Call it once per extraction and after it.
    std::string RecordText()
    {
        // The log object has to go before the file is read, so that the text is what remains once
        // the record is closed. The next Extract with a record then starts from a new instance.
        CommonSingleton<InstallerLogSingleton>::Destroy();
        return ReadFile(m_root + "/Install.log");
    }

    // Checks in two ways: the sentinel must equal its first snapshot, and no path elsewhere in the
    // work folder may contain "evil", the name that the hostile archives use for their stray
    // files.
    void ExpectSentinelUntouched()
    {
        EXPECT_EQ(Snapshot(m_root + "/sentinel"), m_sentinel);
        // Nothing the hostile archives name may appear outside the destination.
        for (const std::string& line : Snapshot(m_root))
        {
            // Snapshot lines start with a slash, so rfind at position 0 is a test for the prefix
            // "/dest". What lies in the destination is judged by the tests themselves.
            if (line.rfind("/dest", 0) != 0)
            {
                // Only the part before the first colon is the path. Content after it may hold any
                // word without failing the check.
                EXPECT_EQ(line.substr(0, line.find(':')).find("evil"), std::string::npos) << line;
            }
        }
    }

    std::string m_root, m_dest;
    std::vector<std::string> m_sentinel;
    std::unique_ptr<UnzipHelper> m_helper;
};

// Builds a real package folder with the usual tools' material: nested folders, an
// executable, an empty folder, a long name, a hard link and a symbolic link.
std::string MakePackageTree(const std::string& root)
{
    const std::string tree = root + "/tree";
    WriteFile(tree + "/App.app/Contents/MacOS/app", "#!/bin/sh\necho hi\n");
    ::chmod((tree + "/App.app/Contents/MacOS/app").c_str(), 0755);
    WriteFile(tree + "/App.app/Contents/Info.plist", "<plist/>");
    // This path is 156 characters long, more than the 100 bytes of a tar header's name field, so
    // the archive has to use one of the format's ways to store long names.
    WriteFile(tree + "/App.app/Contents/Resources/" + std::string(120, 'n') + "/deep.txt", "long");
    // The size makes a mix-up visible: hard.txt shares this content, so an extraction that lost
    // the link would give an empty or absent file, not a similar one.
    WriteFile(tree + "/readme.txt", std::string(300000, 'r'));
    ::mkdir((tree + "/empty").c_str(), 0755);
    ::link((tree + "/readme.txt").c_str(), (tree + "/hard.txt").c_str());
    ::symlink("readme.txt", (tree + "/soft.txt").c_str());
    return tree;
}

// Runs five archives through the same checks: each must finish with all entries counted, give back
// the content and modes, and leave a record.
TEST_F(ArchiveTest, RealArchivesFromTheUsualTools)
{
    const std::string tree = MakePackageTree(m_root);
    struct Case
    {
        const char* file;
        std::vector<std::string> command;
    };
    // Packing "." gives names that begin with "./", while the second row names its members and so
    // has none. That row also has its ending in capitals. The ustar row takes two files only, as
    // the folder name of 120 characters does not fit a ustar name field. For zip, -y stores the
    // symbolic link as a link instead of the file behind it.
    const Case cases[] = {
        {"pkg.tar.gz", {"tar", "-C", tree, "-czf", m_root + "/pkg.tar.gz", "."}},
        {"pkg.TAR.GZ", {"tar", "-C", tree, "-czf", m_root + "/pkg.TAR.GZ", "App.app", "readme.txt", "hard.txt", "soft.txt", "empty"}},
        {"pax.tar", {"tar", "--format=pax", "-C", tree, "-cf", m_root + "/pax.tar", "."}},
        {"pkg.tar.gzip", {"tar", "--format=ustar", "-C", tree, "-czf", m_root + "/pkg.tar.gzip", "readme.txt", "hard.txt"}},
        {"pkg.zip", {"zip", "-q", "-r", "-y", m_root + "/pkg.zip", "."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The zip command has no option for the folder to pack from, so the program is started
        // inside the tree. The tar rows name the tree with -C and an absolute archive path.
        ASSERT_EQ(RunProgram(c.command, tree), 0);
        // The record goes together with the destination, so that the lines found below can only
        // come from this row.
        RunProgram({"rm", "-rf", m_dest, m_root + "/Install.log"});
        RecordingObserver observer;
        EXPECT_TRUE(Extract(m_root + "/" + c.file, observer));
        ASSERT_FALSE(observer.events.empty());
        EXPECT_EQ(observer.events.front().status, ArchiveObserver::ARCHIVE_STARTED);
        EXPECT_TRUE(observer.Finished());
        const Event& end = observer.events.back();
        // The last event must have counted as many entries as were announced at the start, so
        // links and folders may not be dropped from the count.
        EXPECT_EQ(end.done, end.total);
        EXPECT_EQ(end.total, observer.events.front().total);

        EXPECT_EQ(ReadFile(m_dest + "/readme.txt"), std::string(300000, 'r'));
        EXPECT_EQ(ReadFile(m_dest + "/hard.txt"), std::string(300000, 'r'));
        struct stat st {};
        // lstat looks at the entry itself. The check passes when soft.txt is absent or is not a
        // link, so what it demands is that no symbolic link appears, while the extraction as a
        // whole still finishes.
        EXPECT_NE(::lstat((m_dest + "/soft.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode), true);
        const std::string text = RecordText();
        // The literal stands for two backslashes in the text: the record writes the path separator
        // as a backslash and escapes it with another.
        EXPECT_NE(text.find("dest\\\\readme.txt=1"), std::string::npos) << text;
        // The ustar row holds only readme.txt and hard.txt, so the checks on folders, modes and
        // long names do not apply to it.
        if (std::string(c.file) == "pkg.tar.gzip")
            continue;
        EXPECT_EQ(ReadFile(m_dest + "/App.app/Contents/Resources/" + std::string(120, 'n') + "/deep.txt"), "long");
        ASSERT_EQ(::stat((m_dest + "/App.app/Contents/MacOS/app").c_str(), &st), 0);
        if (std::string(c.file) != "pkg.zip") // zip files get the default permissions
        {
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        }
        EXPECT_EQ(::stat((m_dest + "/empty").c_str(), &st), 0);
        // The destination was removed before the run, so its folders had to be made by the
        // extraction and the record must have a section for them.
        EXPECT_NE(text.find("[Folders]"), std::string::npos);
        // No "./" component is recorded and no temporary tar is left anywhere.
        EXPECT_EQ(text.find("\\\\.\\\\"), std::string::npos) << text;
        for (const std::string& line : Snapshot(m_dest))
            EXPECT_EQ(line.find(".part"), std::string::npos) << line;
    }
    ExpectSentinelUntouched();
}

// Each archive holds at least one entry that names or links to a place outside the destination, or
// has a character that is not accepted in a name. The whole archive must be refused, not just that
// entry.
TEST_F(ArchiveTest, HostileArchivesTouchNothingOutsideTheDestination)
{
    // An absolute target has to be built at run time, which is why some rows are joined from
    // pieces and the members field is a std::string.
    const std::string escape = m_root + "/sentinel/evil";
    struct Case
    {
        const char* label;
        const char* file;
        const char* format;
        std::string members;
    };
    // The raw strings are still JSON, so the script undoes one level of escapes:
    // "..\\sentinel\\evil" reaches the archive with single backslashes, and "a\nb" with a real
    // line break. The row that goes through an absolute link aims at keep.txt, so a write there
    // would show up in the sentinel's content and not as a new name.
    const Case cases[] = {
        {"parent", "p.tar", "gnu", R"([{"name":"ok.txt","data":"ok"},{"name":"../sentinel/evil","data":"x"}])"},
        {"inner parent", "ip.tar", "pax", R"([{"name":"a/../../sentinel/evil","data":"x"}])"},
        {"absolute", "abs.tar", "gnu", "[{\"name\":\"" + escape + "\",\"data\":\"x\"}]"},
        {"link then file", "lf.tar", "gnu", R"([{"name":"l","type":"sym","target":"../sentinel"},{"name":"l/evil","data":"x"}])"},
        {"absolute link then file", "alf.tar.gz", "pax", "[{\"name\":\"l\",\"type\":\"sym\",\"target\":\"" + m_root + "/sentinel\"},{\"name\":\"l/keep.txt\",\"data\":\"x\"}]"},
        {"hard link out", "hl.tar", "gnu", R"([{"name":"h","type":"link","target":"../sentinel/keep.txt"}])"},
        {"control character", "cc.tar", "pax", R"([{"name":"a\nb","data":"x"}])"},
        {"backslash", "bs.tar", "gnu", R"([{"name":"..\\sentinel\\evil","data":"x"}])"},
        {"zip parent", "p.zip", "zip", R"([{"name":"../sentinel/evil","data":"x"}])"},
        {"zip absolute", "abs.zip", "zip", "[{\"name\":\"" + escape + "\",\"data\":\"x\"}]"},
        {"zip link then file", "lf.zip", "zip", R"([{"name":"l","type":"sym","target":"../sentinel"},{"name":"l/evil","data":"x"}])"},
        {"zip backslash", "bs.zip", "zip", R"([{"name":"..\\sentinel\\evil","data":"x"}])"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string archive = Make(c.file, c.format, c.members);
        RunProgram({"rm", "-rf", m_dest});
        RecordingObserver observer;
        // The return value is left aside here; the observer's last status is what decides.
        Extract(archive, observer, false);
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_ERROR);
        for (const Event& e : observer.events)
            EXPECT_NE(e.status, ArchiveObserver::ARCHIVE_FINISHED);
        // Refused before anything was written.
        EXPECT_EQ(observer.events.size(), 1u);
        // The single event came through the start callback and carries the error. A refusal is
        // thus reported in place of a start, and no entry report follows.
        EXPECT_TRUE(observer.events[0].started);
        // The first row has a harmless ok.txt ahead of the bad entry. It must be absent too, which
        // requires that names are checked before the first entry is written.
        EXPECT_TRUE(Snapshot(m_dest).empty());
        ExpectSentinelUntouched();
    }
}

// Here the archive is harmless and the destination holds the links: one stands where the archive
// has a folder, the other where it has a file.
TEST_F(ArchiveTest, LinksAlreadyInTheDestinationAreNotFollowed)
{
    ::mkdir(m_dest.c_str(), 0755);
    ::symlink((m_root + "/sentinel").c_str(), (m_dest + "/app").c_str());
    ::symlink((m_root + "/sentinel/keep.txt").c_str(), (m_dest + "/file.txt").c_str());
    // The destination is not emptied between the two rounds. Only file.txt, which the extraction
    // replaces, is turned back into a link by hand at the end of each.
    for (const char* format : {"gnu", "zip"})
    {
        SCOPED_TRACE(format);
        const std::string archive = Make(std::string("pre.") + (format == std::string("zip") ? "zip" : "tar"),
                                         format,
                                         R"([{"name":"app/","type":"dir"},{"name":"app/keep.txt","data":"x"},{"name":"file.txt","data":"new"}])");
        RecordingObserver observer;
        Extract(archive, observer, false);
        // The app entries make the run end as an error, yet file.txt, the last member, is checked
        // below as extracted. An entry that fails does not stop those after it.
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_ERROR);
        ExpectSentinelUntouched();
        // The link named like a file is replaced, not written through.
        struct stat st {};
        // stat would follow a link and report a regular file for keep.txt, so only lstat can show
        // that the link itself was replaced.
        ASSERT_EQ(::lstat((m_dest + "/file.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadFile(m_dest + "/file.txt"), "new");
        ::unlink((m_dest + "/file.txt").c_str());
        ::symlink((m_root + "/sentinel/keep.txt").c_str(), (m_dest + "/file.txt").c_str());
    }
}

// Damages good archives in one place each and expects an error in every case, with no finish
// reported and no temporary file left.
TEST_F(ArchiveTest, DamagedArchivesEndAsErrors)
{
    // The 5000 bytes of a.txt take ten blocks of 512, or 5120 bytes with padding. The second
    // member starts at 512 + 5120 = 5632, and the cuts below are worked out from that.
    const std::string good = Make("good.tar", "gnu", R"([{"name":"a.txt","data":")" + std::string(5000, 'a') + R"("},{"name":"b.txt","data":"b"}])");
    const std::string tarData = ReadFile(good);
    struct Case
    {
        const char* label;
        const char* file;
        std::string data;
    };
    std::string badChecksum = tarData;
    // The first byte of a tar is the first letter of the first name. Turning 'a' (97) into 'Z'
    // (90) lowers the header's byte sum by 7, so the stored checksum no longer fits.
    badChecksum[0] = 'Z';
    // Header and data of a.txt, then header and one data block of b.txt: 6656 bytes. Both members
    // are whole and only the zero blocks that close a tar are absent.
    std::string noEnd = tarData.substr(0, 512 + 5120 + 512 + 512);
    const std::string gz = ReadFile(Make("good.tar.gz", "gnu", R"([{"name":"a.txt","data":"abc"}])"));
    std::string badGz = gz;
    // A gzip member ends in eight bytes, four of CRC and then four of length. Six from the end is
    // inside the CRC, four from the end is the lowest byte of the length.
    badGz[badGz.size() - 6] ^= 0x55; // the CRC in the trailer
    std::string badLength = gz;
    badLength[badLength.size() - 4] ^= 0x01; // the length in the trailer
    // The script stores zip members without compression, so the text can be found and changed
    // directly in the archive's bytes.
    std::string zip = ReadFile(Make("good.zip", "zip", R"([{"name":"a.txt","data":"hello zip data"}])"));
    const size_t at = zip.find("hello zip data");
    std::string badCrc = zip;
    // "hello" becomes "jello": the length is unchanged and no header is touched, so only the
    // comparison of the CRC can notice it.
    badCrc[at] = 'j';
    // A deflated entry made by the zip tool, damaged in the middle of its data.
    ASSERT_TRUE(WriteFile(m_root + "/text/t.txt", std::string(200000, 't') + "end"));
    // Started inside the text folder so that the entry is called just "t.txt". The long run of one
    // letter compresses well, so the tool deflates it rather than storing it.
    ASSERT_EQ(RunProgram({"zip", "-q", m_root + "/deflated.zip", "t.txt"}, m_root + "/text"), 0);
    std::string badDeflate = ReadFile(m_root + "/deflated.zip");
    // A zip local header has 30 fixed bytes, then the name and the extra field, whose lengths
    // stand at offsets 26 and 28. Just the low byte of each is read, which is enough for lengths
    // below 256, such as 5 for "t.txt".
    const size_t dataAt = 30 + static_cast<unsigned char>(badDeflate[26]) +
                          static_cast<unsigned char>(badDeflate[28]); // name and extra lengths
    badDeflate[dataAt + 3] ^= 0x20;
    // "truncated tar" stops after 2000 of the 5000 data bytes, while "truncated at a header" stops
    // exactly where the second header should begin. The cut trailer keeps five of its eight bytes.
    // The false second member needs its explicit length of 7; it starts like gzip but names
    // another compression method. Cutting 10 bytes off the zip reaches into the record at its end
    // by which readers find the entries. In the last row the data is good and only the name's
    // ending is not accepted.
    const Case cases[] = {
        {"truncated tar", "cut.tar", tarData.substr(0, 512 + 2000)},
        {"truncated at a header", "cuth.tar", tarData.substr(0, 512 + 5120)},
        {"no end marker", "noend.tar", noEnd},
        {"bad header checksum", "sum.tar", badChecksum},
        {"truncated tar.gz", "cut.tar.gz", gz.substr(0, gz.size() / 2)},
        {"bad gzip crc", "crc.tar.gz", badGz},
        {"bad gzip length", "len.tar.gz", badLength},
        {"gzip trailer cut short", "trail.tar.gz", gz.substr(0, gz.size() - 3)},
        {"junk after the gzip member", "junk-after.tar.gz", gz + "junk"},
        {"a second member that is not gzip", "second.tar.gz", gz + std::string("\x1f\x8b\x09junk", 7)},
        {"not a gzip", "junk.tar.gz", "this is not gzip data at all"},
        {"bad zip crc", "crc.zip", badCrc},
        {"damaged deflate data", "deflate.zip", badDeflate},
        {"truncated zip", "cut.zip", zip.substr(0, zip.size() - 10)},
        {"not a zip", "junk.zip", std::string(100, 'z')},
        {"unknown type", "pkg.tgz", gz},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(WriteFile(m_root + "/" + c.file, c.data));
        RunProgram({"rm", "-rf", m_dest});
        RecordingObserver observer;
        Extract(m_root + "/" + c.file, observer, false);
        // A damaged archive must not end in silence: at least one callback has to arrive before
        // the last status can be judged.
        ASSERT_FALSE(observer.events.empty());
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_ERROR);
        for (const Event& e : observer.events)
            EXPECT_NE(e.status, ArchiveObserver::ARCHIVE_FINISHED);
        for (const std::string& line : Snapshot(m_dest))
            EXPECT_EQ(line.find(".part"), std::string::npos) << line;
        ExpectSentinelUntouched();
    }
    // The damaged zip entry is not left half-written beside its good sibling.
    EXPECT_FALSE(std::ifstream(m_dest + "/a.txt").good());
}

TEST_F(ArchiveTest, ModesKeepOnlyPermissionBits)
{
    // JSON has no octal numbers, so the modes are decimal: 1023 is 01777, 3565 is 06755, 365 is
    // 0555 and 292 is 0444.
    const std::string archive = Make("modes.tar", "gnu",
        R"([{"name":"bin/","type":"dir","mode":1023},{"name":"bin/suid","data":"x","mode":3565},{"name":"ro/","type":"dir","mode":365},{"name":"ro/f","data":"y","mode":292}])");
    RecordingObserver observer;
    Extract(archive, observer);
    EXPECT_TRUE(observer.Finished());
    // The process mask can be read only by setting it, so it is set to some value and put back at
    // once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((m_dest + "/bin/suid").c_str(), &st), 0);
    // Only the permission bits may survive, less what the mask removes. With a mask of 022 the
    // result is 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask); // 06755 without setuid/setgid
    ASSERT_EQ(::stat((m_dest + "/bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u); // no sticky bit
    // The folder's own mode is 0555. If it were set before the file is made, an ordinary user
    // could no longer create f inside.
    EXPECT_EQ(ReadFile(m_dest + "/ro/f"), "y"); // a read-only folder is still filled
}

// Folders whose mode the archive does not give (parents it does not list, zip folder
// entries) are 0755 even with umask 0.
TEST_F(ArchiveTest, FoldersWithoutAModeFromTheArchiveAre0755)
{
    struct Case
    {
        const char* file;
        const char* format;
        // The folders to check differ by format. A tar entry for "listed/" carries a mode of its
        // own, so that folder is checked only for zip, where the script stores 0644 for it and the
        // result must still be 0755.
        std::vector<const char*> folders;
    } cases[] = {
        {"implied.tar", "gnu", {"/deep", "/deep/er"}},
        {"implied.zip", "zip", {"/deep", "/deep/er", "/listed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The file's mode 420 is 0644. The parents "deep" and "deep/er" appear only as part of its
        // name.
        const std::string archive = Make(c.file, c.format,
            R"([{"name":"listed/","type":"dir"},{"name":"deep/er/f","data":"z","mode":420}])");
        RecordingObserver observer;
        // With a usual mask of 022 a folder requested as 0777 would also come out as 0755 and hide
        // the difference. The mask applies to the whole process, so it is put back before the
        // checks.
        const mode_t saved = ::umask(0);
        Extract(archive, observer);
        ::umask(saved);
        EXPECT_TRUE(observer.Finished());
        for (const char* level : c.folders)
        {
            struct stat st {};
            ASSERT_EQ(::stat((m_dest + level).c_str(), &st), 0) << level;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << level;
        }
        EXPECT_EQ(ReadFile(m_dest + "/deep/er/f"), "z");
    }
}

// Covers the order and repetition of tar entries. The rows are also used by position after the
// loop, so moving one changes what the later checks test.
TEST_F(ArchiveTest, CatalogueCasesOfTheTarReader)
{
    struct Case
    {
        const char* label;
        std::string members;
        ArchiveObserver::ArchiveStatus end;
    };
    // A hard link may stand ahead of its target, but a target that never comes is an error. The
    // row marked by its slash has a plain file type, so only the trailing "/" makes it a folder.
    // The row with "." would put a file in the place of the destination itself.
    const Case cases[] = {
        {"folders after their files", R"([{"name":"x/y/f","data":"1"},{"name":"x/y/","type":"dir"},{"name":"x/","type":"dir"}])", ArchiveObserver::ARCHIVE_FINISHED},
        {"same name twice", R"([{"name":"f","data":"1"},{"name":"f","data":"2"}])", ArchiveObserver::ARCHIVE_FINISHED},
        {"link before its target", R"([{"name":"a-link","type":"link","target":"z-target"},{"name":"z-target","data":"shared"}])", ArchiveObserver::ARCHIVE_FINISHED},
        {"link to nothing", R"([{"name":"a-link","type":"link","target":"missing"}])", ArchiveObserver::ARCHIVE_ERROR},
        {"folder marked by its slash", R"([{"name":"old/","data":""},{"name":"old/f","data":"o"}])", ArchiveObserver::ARCHIVE_FINISHED},
        {"a file named as the destination", R"([{"name":".","data":"x"},{"name":"k","data":"k"}])", ArchiveObserver::ARCHIVE_ERROR},
        {"dot entries", R"([{"name":"./","type":"dir"},{"name":"./d/","type":"dir"},{"name":"./d/f","data":"1"}])", ArchiveObserver::ARCHIVE_FINISHED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RunProgram({"rm", "-rf", m_dest});
        RecordingObserver observer;
        // Each row writes over the same cat.tar, so the archive on disk is that of the row under
        // test.
        Extract(Make("cat.tar", "gnu", c.members), observer, false);
        EXPECT_EQ(observer.Last(), c.end);
    }
    // This reads what the last row left behind, as the destination is emptied only at the start of
    // a row. "dot entries" therefore has to stay last.
    EXPECT_EQ(ReadFile(m_dest + "/d/f"), "1");

    // The later entry of a name wins.
    RunProgram({"rm", "-rf", m_dest});
    RecordingObserver twice;
    // Extracted again because the loop has long since removed this row's files, and the status
    // alone does not tell which of the two entries won.
    Extract(Make("cat.tar", "gnu", cases[1].members), twice, false);
    EXPECT_EQ(ReadFile(m_dest + "/f"), "2");

    RunProgram({"rm", "-rf", m_dest});
    RecordingObserver links;
    Extract(Make("cat.tar", "gnu", cases[2].members), links, false);
    // The link was listed first, when its target did not exist yet, so its content can only be
    // there if linking waited for the later entry.
    EXPECT_EQ(ReadFile(m_dest + "/a-link"), "shared");
}

// Legal archives as other writers make them: appended, old-style, sparse, padded,
// zips whose folder entries follow their files.
TEST_F(ArchiveTest, OddButLegalArchivesFromOtherWriters)
{
    const std::string src = m_root + "/src";
    ASSERT_TRUE(WriteFile(src + "/f", "first"));
    ASSERT_TRUE(WriteFile(src + "/x", "ex"));
    ASSERT_EQ(Python(kSparseFile, {src + "/s.bin"}), 0);
    // Read back in full, with the holes as zeros, 5 MiB in all. An extracted sparse file must
    // match these bytes, whether or not it has holes itself.
    const std::string sparse = ReadFile(src + "/s.bin");
    // Each of these three helpers returns a function that makes the archive later, inside the
    // loop. The arguments are captured by value since the parameters are gone by then. This one
    // ignores the path it is given, so the row has to name the same archive in its arguments.
    const auto tar = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tar", "-C", src});
        return [args](const std::string&) { EXPECT_EQ(RunProgram(args), 0); };
    };
    const auto raw = [&](const std::string& members) {
        return [members](const std::string& path) { EXPECT_EQ(Python(kRawTar, {path, members}), 0); };
    };
    const auto zip = [&](const std::string& members) {
        return [members](const std::string& path) { EXPECT_EQ(Python(kMakeArchive, {path, "zip", members}), 0); };
    };
    struct Case
    {
        const char* label;
        const char* file;
        std::function<void(const std::string&)> make;
        std::vector<std::pair<std::string, std::string>> files; // path, content ("" = absent)
        // Null where there is nothing to look for, as with compressed archives, in which the text
        // would not appear as such.
        const char* marker;                                  // what the archive must hold
    };
    // The old-style folders claim a size but no data follows. For "old/" that size is 1024, just
    // the header and the data block of old/f, so a reader that skipped it would lose the file.
    // "nul/" claims 512, which would swallow the header of next.txt. An entry with no type and no
    // slash, "plain", is expected to be left out while the run still finishes. The zip rows list a
    // folder again after its files, which must not clear what was just extracted.
    const Case cases[] = {
        {"tar -r appends a name again", "appended.tar",
         [&](const std::string& path) {
             EXPECT_EQ(RunProgram({"tar", "-C", src, "-cf", path, "f"}), 0);
             WriteFile(src + "/f", "second");
             // -r adds a second entry named f to the same archive instead of replacing the first,
             // so it holds "first" and then "second".
             EXPECT_EQ(RunProgram({"tar", "-C", src, "-rf", path, "f"}), 0);
             // Put back because the row with the zero padding packs the same file later and
             // expects "first".
             WriteFile(src + "/f", "first");
         },
         {{"f", "second"}}, nullptr},
        {"./x beside x", "dots.tar.gz", tar({"-czf", m_root + "/dots.tar.gz", "./x", "x"}), {{"x", "ex"}}, nullptr},
        {"old-style folder with a size", "old.tar",
         raw(R"([{"name":"old/","size":1024},{"name":"old/f","data":"o"}])"), {{"old/f", "o"}}, nullptr},
        {"old-style folder without a type", "oldnul.tar",
         raw(R"([{"name":"nul/","type":"\u0000","size":512},{"name":"next.txt","data":"n"}])"),
         {{"next.txt", "n"}}, nullptr},
        {"entry without a type", "notype.tar",
         raw(R"([{"name":"plain","type":"\u0000","data":"p"},{"name":"kept.txt","data":"k"}])"),
         {{"plain", ""}, {"kept.txt", "k"}}, nullptr},
        {"GNU sparse", "gnusparse.tar", tar({"--sparse", "--format=gnu", "-cf", m_root + "/gnusparse.tar", "s.bin"}),
         {{"s.bin", sparse}}, "s.bin"},
        {"pax sparse 1.0", "paxsparse.tar.gz", tar({"--sparse", "--format=pax", "-czf", m_root + "/paxsparse.tar.gz", "s.bin"}),
         {{"s.bin", sparse}}, nullptr},
        {"pax sparse 0.1", "pax01.tar", tar({"--sparse", "--format=pax", "--sparse-version=0.1", "-cf", m_root + "/pax01.tar", "s.bin"}),
         {{"s.bin", sparse}}, "GNU.sparse.map"},
        {"pax sparse 0.0", "pax00.tar", tar({"--sparse", "--format=pax", "--sparse-version=0.0", "-cf", m_root + "/pax00.tar", "s.bin"}),
         {{"s.bin", sparse}}, "GNU.sparse.offset"},
        {"zero padding after the gzip data", "padded.tar.gz",
         [&](const std::string& path) {
             EXPECT_EQ(RunProgram({"tar", "-C", src, "-czf", path, "f", "x"}), 0);
             // Tape-style padding: 4096 zero bytes after the gzip data are accepted, whereas other
             // bytes in that place, as in the damaged archives above, are an error.
             WriteFile(path, ReadFile(path) + std::string(4096, '\0'));
         },
         {{"f", "first"}, {"x", "ex"}}, nullptr},
        {"zip folder after its own files", "after.zip", zip(R"([{"name":"x/y/"},{"name":"x/y/f","data":"kept"},{"name":"x/"}])"),
         {{"x/y/f", "kept"}}, nullptr},
        {"zip folder listed twice", "twice.zip", zip(R"([{"name":"d/"},{"name":"d/f","data":"kept"},{"name":"d/"}])"),
         {{"d/f", "kept"}}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string archive = m_root + "/" + c.file;
        c.make(archive);
        if (c.marker)
        {
            // Shows that the installed tar really wrote the wanted form. Without this, a tool that
            // stored a plain copy would let the row pass without testing anything.
            ASSERT_NE(ReadFile(archive).find(c.marker), std::string::npos);
        }
        RunProgram({"rm", "-rf", m_dest});
        RecordingObserver observer;
        EXPECT_TRUE(Extract(archive, observer, false));
        ASSERT_FALSE(observer.events.empty());
        EXPECT_EQ(observer.events.front().status, ArchiveObserver::ARCHIVE_STARTED);
        EXPECT_TRUE(observer.Finished());
        // The count runs to the announced total even in rows where an entry is left out or a name
        // comes twice.
        EXPECT_EQ(observer.events.back().done, observer.events.front().total);
        for (const auto& file : c.files)
        {
            if (file.second.empty())
            {
                EXPECT_FALSE(std::ifstream(m_dest + "/" + file.first).good()) << file.first;
            }
            else
            {
                // Compared inside EXPECT_TRUE so that a mismatch names the file instead of
                // printing two strings of up to 5 MiB.
                EXPECT_TRUE(ReadFile(m_dest + "/" + file.first) == file.second) << file.first;
            }
        }
    }
    // The GNU sparse header itself, so that row tests what it says.
    EXPECT_EQ(ReadFile(m_root + "/gnusparse.tar").at(156), 'S');

    // A gzip file that is no tar holds no entries.
    ASSERT_TRUE(WriteFile(m_root + "/gz/notes.txt", "just text"));
    // -k keeps notes.txt and writes notes.txt.gz next to it.
    ASSERT_EQ(RunProgram({"gzip", "-k", m_root + "/gz/notes.txt"}), 0);
    RecordingObserver plain;
    // The name ends in .gz and the gzip data is sound, but its nine bytes are less than one tar
    // block. This ends as empty, not as an error.
    Extract(m_root + "/gz/notes.txt.gz", plain, false);
    ASSERT_EQ(plain.events.size(), 1u);
    EXPECT_TRUE(plain.events[0].started);
    EXPECT_EQ(plain.events[0].status, ArchiveObserver::ARCHIVE_EMPTY);
}

// Inflation reports and checks cancel per amount written out, so a highly compressed
// archive neither freezes the dialog nor delays a cancel.
TEST_F(ArchiveTest, InflationReportsProgressPerOutput)
{
    // Zeros shrink to a tiny fraction, so the compressed input is used up in very few reads.
    // Reports tied to the input would be far fewer than the eight chunks of output.
    const size_t size = 8 * UnzipHelper::kChunkSize;
    ASSERT_TRUE(WriteFile(m_root + "/zeros/z.bin", std::string(size, '\0')));
    ASSERT_EQ(RunProgram({"tar", "-C", m_root + "/zeros", "-czf", m_root + "/z.tar.gz", "z.bin"}), 0);

    RecordingObserver observer;
    int beforeStart = 0;
    // Counts the reports that arrive while no event exists yet, that is, while the archive is
    // being inflated and before its entries are announced.
    observer.onData = [&](wxFileOffset, wxFileOffset) {
        if (observer.events.empty())
            ++beforeStart;
    };
    Extract(m_root + "/z.tar.gz", observer, false);
    EXPECT_TRUE(observer.Finished());
    // The inflated tar is a little over eight chunks, so seven is a lower bound with some room,
    // not an exact count.
    EXPECT_GE(beforeStart, 7);

    RunProgram({"rm", "-rf", m_dest});
    RecordingObserver cancelled;
    cancelled.onData = [this](wxFileOffset, wxFileOffset) { m_helper->Cancel(); };
    EXPECT_FALSE(Extract(m_root + "/z.tar.gz", cancelled, false));
    // The cancel takes effect before the next chunk: no second data report may come after it.
    EXPECT_EQ(cancelled.dataCalls, 1);
    // A cancel during inflation still gives the observer a start and then an end, although no
    // entry was reached, so a dialog sees a complete sequence.
    ASSERT_EQ(cancelled.events.size(), 2u);
    EXPECT_TRUE(cancelled.events[0].started);
    EXPECT_EQ(cancelled.events[0].status, ArchiveObserver::ARCHIVE_STARTED);
    EXPECT_EQ(cancelled.Last(), ArchiveObserver::ARCHIVE_CANCELLED);
    EXPECT_TRUE(Snapshot(m_dest).empty());
}

// An archive without entries and one that cannot be opened both give a single event. They differ
// in the return value, true for the empty one, and in the status.
TEST_F(ArchiveTest, EmptyArchivesAndStartFailures)
{
    for (const char* file : {"empty.tar", "empty.zip"})
    {
        SCOPED_TRACE(file);
        RecordingObserver observer;
        // "[]" gives a well-formed archive with no members. The format follows from the file name.
        EXPECT_TRUE(Extract(Make(file, std::string(file).find("zip") != std::string::npos ? "zip" : "gnu", "[]"), observer));
        ASSERT_EQ(observer.events.size(), 1u);
        EXPECT_TRUE(observer.events[0].started);
        EXPECT_EQ(observer.events[0].status, ArchiveObserver::ARCHIVE_EMPTY);
    }
    RecordingObserver missing;
    EXPECT_FALSE(Extract(m_root + "/missing.tar.gz", missing));
    ASSERT_EQ(missing.events.size(), 1u);
    EXPECT_EQ(missing.events[0].status, ArchiveObserver::ARCHIVE_ERROR);
}

// A folder that the archive lists replaces the one on disk, so files from an earlier installation
// do not linger in it.
TEST_F(ArchiveTest, ReExtractingReplacesFolderContent)
{
    ASSERT_TRUE(WriteFile(m_dest + "/lib/old.txt", "old"));
    ASSERT_TRUE(WriteFile(m_dest + "/zlib/sub/old.txt", "old"));
    RecordingObserver tar;
    Extract(Make("re.tar", "gnu", R"([{"name":"lib/","type":"dir"},{"name":"lib/new.txt","data":"n"}])"), tar, false);
    EXPECT_TRUE(tar.Finished());
    EXPECT_FALSE(std::ifstream(m_dest + "/lib/old.txt").good());
    EXPECT_EQ(ReadFile(m_dest + "/lib/new.txt"), "n");

    RecordingObserver zip;
    Extract(Make("re.zip", "zip", R"([{"name":"zlib/","type":"dir"},{"name":"zlib/new.txt","data":"z"}])"), zip, false);
    EXPECT_TRUE(zip.Finished());
    // The old file lies one level further down here, so clearing the folder has to reach its
    // subfolders as well.
    EXPECT_FALSE(std::ifstream(m_dest + "/zlib/sub/old.txt").good());
}

// Parent folders that no entry names are made inside the destination (zip writers
// often list no folders), and every folder the extraction makes is recorded; a
// folder that was there before is not.
TEST_F(ArchiveTest, MissingParentFoldersAreMadeAndRecorded)
{
    const char* const members =
        R"([{"name":"top/sub/f.txt","data":"f"},{"name":"top/g.txt","data":"g"},{"name":"old/h.txt","data":"h"}])";
    struct Case
    {
        const char* file;
        const char* format;
    };
    // One member list in three formats, since the parents have to be made in the same way for
    // each.
    const Case cases[] = {{"nodirs.zip", "zip"}, {"nodirs.tar", "gnu"}, {"nodirs.tar.gz", "pax"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        RunProgram({"rm", "-rf", m_dest, m_root + "/Install.log"});
        // The destination and "old" are made first, so that "old" is a folder the extraction finds
        // and does not create.
        ASSERT_EQ(::mkdir(m_dest.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((m_dest + "/old").c_str(), 0755), 0);
        RecordingObserver observer;
        Extract(Make(c.file, c.format, members), observer);
        EXPECT_TRUE(observer.Finished());
        EXPECT_EQ(ReadFile(m_dest + "/top/sub/f.txt"), "f");
        EXPECT_EQ(ReadFile(m_dest + "/top/g.txt"), "g");
        EXPECT_EQ(ReadFile(m_dest + "/old/h.txt"), "h");
        const std::string text = RecordText();
        const size_t folders = text.find("[Folders]\n");
        ASSERT_NE(folders, std::string::npos) << text;
        // Searching from the heading on keeps a path in an earlier section from being taken for a
        // recorded folder.
        const std::string made = text.substr(folders);
        EXPECT_NE(made.find("dest\\\\top\\\\sub=1\n"), std::string::npos) << text;
        EXPECT_NE(made.find("dest\\\\top=1\n"), std::string::npos) << text;
        // A folder can be removed only when it is empty, so working down the list has to meet
        // "top\sub" before "top".
        EXPECT_LT(made.find("dest\\\\top\\\\sub=1"), made.find("dest\\\\top=1")) << "deepest first";
        EXPECT_EQ(made.find("dest\\\\old=1"), std::string::npos) << text;
        // Although the folder "old" is not recorded, the new file inside it is.
        EXPECT_NE(text.find("dest\\\\old\\\\h.txt=1"), std::string::npos) << text;
    }
}

// Trees deeper than the path limit are extracted and removed again by descriptors.
TEST_F(ArchiveTest, TreesBeyondThePathLimitAreExtractedAndRemoved)
{
    // Each level adds "d/", so the deepest name has 10000 characters, while Linux takes 4096 in
    // one path. The names alone add up to about 25 MB, which is why the archive is compressed.
    const int depth = 5000;
    const std::string archive = m_root + "/deep.tar.gz";
    ASSERT_EQ(Python("import sys, tarfile, io\n"
                     "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.GNU_FORMAT) as t:\n"
                     "    name = ''\n"
                     "    for i in range(int(sys.argv[2])):\n"
                     "        name += 'd/'\n"
                     "        info = tarfile.TarInfo(name); info.type = tarfile.DIRTYPE; info.mode = 0o755\n"
                     "        t.addfile(info)\n"
                     "    info = tarfile.TarInfo(name + 'f'); info.size = 4\n"
                     "    t.addfile(info, io.BytesIO(b'deep'))\n",
                     {archive, std::to_string(depth)}),
              0);
    RecordingObserver observer;
    Extract(archive, observer, false);
    EXPECT_TRUE(observer.Finished());
    // No single path can reach the bottom, so the test goes down one level at a time from an open
    // folder. Closing the upper one at each step keeps at most two descriptors open.
    int fd = ::open(m_dest.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i)
    {
        // O_NOFOLLOW makes the step fail on a link, so each level must be a real folder. A failure
        // gives -1, which ends the loop and is caught by the check after it.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0) << "all levels are there";
    char data[8] = {};
    const int file = ::openat(fd, "f", O_RDONLY);
    // The buffer is larger than the file and filled with zeros, so a longer content would be
    // noticed and the text is terminated for the comparison.
    EXPECT_EQ(::read(file, data, sizeof(data)), 4);
    EXPECT_STREQ(data, "deep");
    ::close(file);
    // A link inside the tree is removed, never followed.
    EXPECT_EQ(::symlinkat((m_root + "/sentinel").c_str(), fd, "link"), 0);
    ::close(fd);

    // The link to the sentinel now sits at the deepest level. The removal has to get that far,
    // take away the link alone, and remove the destination folder as well.
    EXPECT_TRUE(ArchiveDestination::RemoveTree(wxString::FromUTF8(m_dest)));
    EXPECT_NE(::access(m_dest.c_str(), F_OK), 0);
    ExpectSentinelUntouched();
}

TEST_F(ArchiveTest, CancelAtTheFirstEntryFlushesNothing)
{
    for (const char* file : {"c.tar.gz", "c.zip"})
    {
        SCOPED_TRACE(file);
        RunProgram({"rm", "-rf", m_dest, m_root + "/Install.log"});
        const std::string archive = Make(file, std::string(file).find("zip") != std::string::npos ? "zip" : "gnu",
                                         R"([{"name":"a","data":"1"},{"name":"b","data":"2"},{"name":"c","data":"3"}])");
        RecordingObserver observer;
        // Cancels at the start and again at each finished entry, so the request is made at the
        // earliest event and repeated if another entry still comes through.
        observer.onEvent = [this](const Event& e) {
            if (e.status == ArchiveObserver::ARCHIVE_STARTED || e.status == ArchiveObserver::ARCHIVE_ENTRY_DONE)
                m_helper->Cancel();
        };
        Extract(archive, observer);
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_CANCELLED);
        // At most one entry may still be counted after the request; the total stays at the
        // announced three.
        EXPECT_LE(observer.events.back().done, 1);
        EXPECT_EQ(observer.events.back().total, 3);
        // Looked for directly and not through RecordText, which would first destroy the log
        // object. At this point the cancelled run must not have written the record.
        EXPECT_FALSE(std::ifstream(m_root + "/Install.log").good());
    }
}

// Small files are written on several threads; what the observer and the record see
// still follows the archive. The members alternate between folders and no folder has
// an entry of its own, so the writers finish out of order, and one file replaces an
// older one of the same name.
class SmallFilesTest : public ArchiveTest
{
protected:
    // Neighbouring members fall into different folders: entry 7 is "a1/f7", as 7 % 6 is 1. The
    // number is in the name, so an archive position can be turned back into a path and compared.
    static const int kFolders = 6;
    static const int kFiles = 600;

    std::string FileName(int i) const { return "a" + std::to_string(i % kFolders) + "/f" + std::to_string(i); }

    // The archive, and the expected tree in source.
    std::string MakeInterleaved()
    {
        const std::string source = m_root + "/source";
        // The files are named one by one, which fixes their order in the archive. No folder is
        // named, so none gets an entry.
        std::vector<std::string> command = {"tar", "-C", source, "-czf", m_root + "/many.tar.gz", "--no-recursion"};
        for (int i = 0; i < kFiles; ++i)
        {
            // The sizes run from nothing to 1800 extra bytes in steps of 300, so the files do not
            // all take the same work. Each content holds its own name, which exposes a swap
            // between two files.
            EXPECT_TRUE(WriteFile(source + "/" + FileName(i), "content of " + FileName(i) + std::string(i % 7 * 300, 'x')));
            command.push_back(FileName(i));
        }
        EXPECT_EQ(RunProgram(command), 0);
        return m_root + "/many.tar.gz";
    }

    // The [Files] entries of the record in their order, as paths below the destination.
    std::vector<std::string> RecordedFiles()
    {
        // Ends the record, so this can be called only once per extraction, and after other checks
        // that need the log object.
        const std::string text = RecordText();
        std::vector<std::string> files;
        size_t at = text.find("[Files]\n");
        if (at == std::string::npos)
            return files;
        // 8 is the length of "[Files]\n", so reading starts at the first entry. The section ends
        // at an empty line, at the next heading or at the end of the text.
        std::istringstream lines(text.substr(at + 8));
        std::string line;
        while (std::getline(lines, line) && !line.empty() && line[0] != '[')
        {
            // The key with its escapes undone; '\' stands for '/'.
            const std::string key = line.substr(0, line.size() - 2);
            EXPECT_EQ(line.substr(key.size()), "=1");
            std::string path;
            for (size_t i = 0; i < key.size(); ++i)
            {
                // A doubled backslash is the separator and becomes '/', and any other escaped
                // character stands for itself. A key ending in dest\\a1\\f7 thus turns into
                // dest/a1/f7.
                if (key[i] == '\\' && i + 1 < key.size())
                {
                    ++i;
                    path += key[i] == '\\' ? '/' : key[i];
                }
                else
                    path += key[i];
            }
            const std::string inside = m_dest + "/";
            // A path outside the destination is kept whole, so it shows up as a difference in the
            // comparison instead of being dropped.
            files.push_back(path.rfind(inside, 0) == 0 ? path.substr(inside.size()) : path);
        }
        return files;
    }
};

TEST_F(SmallFilesTest, ReportedAndRecordedInArchiveOrder)
{
    const std::string archive = MakeInterleaved();
    // Entry 7, "a1/f7", already exists with other content, so replacing a file is tested among the
    // new ones and must not change the order.
    ASSERT_TRUE(WriteFile(m_dest + "/" + FileName(7), "an older file"));
    RecordingObserver observer;
    EXPECT_TRUE(Extract(archive, observer));
    ASSERT_TRUE(observer.Finished());
    // One report per entry, counting up one by one.
    std::vector<int> counts;
    for (const Event& e : observer.events)
        if (e.status == ArchiveObserver::ARCHIVE_ENTRY_DONE)
            counts.push_back(e.done);
    // The size is an ASSERT because the loop below indexes the vector up to the last file.
    ASSERT_EQ(counts.size(), static_cast<size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(counts[static_cast<size_t>(i)], i + 1);
    // Equal snapshots mean equal names, modes and content, with nothing left over. That includes
    // the older a1/f7, which must now hold the archive's content.
    EXPECT_EQ(Snapshot(m_dest), Snapshot(m_root + "/source"));
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i)
        expected.push_back(FileName(i));
    EXPECT_EQ(RecordedFiles(), expected);
}

// Several files may be in work when the cancel comes. Those not yet reported must neither appear
// on disk nor replace anything.
TEST_F(SmallFilesTest, CancelLeavesExactlyWhatWasReported)
{
    const std::string archive = MakeInterleaved();
    // Files of the user's beyond the point of the cancel keep their content.
    const int late[] = {300, 451, 599};
    for (int i : late)
        ASSERT_TRUE(WriteFile(m_dest + "/" + FileName(i), "the user's file"));
    RecordingObserver observer;
    observer.onEvent = [this](const Event& e) {
        // Cancels from inside the report of the fiftieth entry, so that entry counts as done and
        // the fifty-first must not.
        if (e.status == ArchiveObserver::ARCHIVE_ENTRY_DONE && e.done == 50)
            m_helper->Cancel();
    };
    Extract(archive, observer);
    EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_CANCELLED);
    EXPECT_EQ(observer.events.back().done, 50);

    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(FileName(i));
    std::vector<std::string> onDisk;
    for (const std::string& line : Snapshot(m_dest))
    {
        // A line such as "/a1/f7:file:644:..." gives "a1/f7": the leading slash is skipped and the
        // path ends at the first colon.
        const std::string path = line.substr(1, line.find(':') - 1);
        // Folders are passed over, and so are the three files of the user, recognised by their
        // content. If one had been overwritten it would be listed here and break the comparison.
        if (line.find(":file:") != std::string::npos && ReadFile(m_dest + "/" + path) != "the user's file")
            onDisk.push_back(path);
    }
    // A sorted copy serves the comparison with the disk, where order means nothing. The original
    // keeps the archive order that the record is compared with.
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, sortedExpected);
    for (int i : late)
        EXPECT_EQ(ReadFile(m_dest + "/" + FileName(i)), "the user's file");
    // Files, reports and record must agree after a cancel: the same fifty entries, in archive
    // order.
    EXPECT_EQ(RecordedFiles(), expected);
}

TEST_F(ArchiveTest, CancelInsideALargeEntry)
{
    const std::string big = m_root + "/big/large.bin";
    // Three chunks leave work to do after the first data report, so a cancel there falls in the
    // middle of the entry.
    ASSERT_TRUE(WriteFile(big, std::string(3 * UnzipHelper::kChunkSize, 'L')));
    ASSERT_EQ(RunProgram({"tar", "-C", m_root + "/big", "-cf", m_root + "/big.tar", "large.bin"}), 0);
    // -0 stores without compression, so the zip entry is as large in the archive as on disk.
    ASSERT_EQ(RunProgram({"zip", "-q", "-0", m_root + "/big.zip", "large.bin"}, m_root + "/big"), 0);
    for (const char* file : {"big.tar", "big.zip"})
    {
        SCOPED_TRACE(file);
        RunProgram({"rm", "-rf", m_dest});
        ASSERT_TRUE(WriteFile(m_dest + "/large.bin", "the good old file"));
        RecordingObserver observer;
        observer.onData = [this](wxFileOffset, wxFileOffset) { m_helper->Cancel(); };
        Extract(m_root + "/" + file, observer, false);
        EXPECT_EQ(observer.dataCalls, 1);
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_CANCELLED);
        // An entry broken off halfway is not counted.
        EXPECT_EQ(observer.events.back().done, 0);
        // The only thing in the destination is the old file with its content and mode, so the new
        // data was neither written over it nor left beside it.
        EXPECT_EQ(Snapshot(m_dest), std::vector<std::string>{"/large.bin:file:644:the good old file"});
    }
}

// A limit on the file size stands in for a full disk: a write beyond it fails in the middle of
// large.bin. The old file must survive and the part already written must go.
TEST_F(ArchiveTest, FullDiskEndsAsAnErrorAndKeepsTheOldFile)
{
    const std::string big = m_root + "/big/large.bin";
    ASSERT_TRUE(WriteFile(big, std::string(4 * 1024 * 1024, 'L')));
    ASSERT_TRUE(WriteFile(m_root + "/big/small.txt", "small"));
    // The archives are made before the limit is lowered, because child programs inherit it and
    // big.tar alone is over 4 MiB.
    ASSERT_EQ(RunProgram({"tar", "-C", m_root + "/big", "-cf", m_root + "/big.tar", "."}), 0);
    ASSERT_EQ(RunProgram({"tar", "-C", m_root + "/big", "-czf", m_root + "/big.tar.gz", "."}), 0);
    ASSERT_EQ(RunProgram({"zip", "-q", "-r", m_root + "/big.zip", "."}, m_root + "/big"), 0);

    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with an error that the extraction can handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    for (const char* file : {"big.tar", "big.tar.gz", "big.zip"})
    {
        SCOPED_TRACE(file);
        RunProgram({"rm", "-rf", m_dest});
        ASSERT_TRUE(WriteFile(m_dest + "/large.bin", "the good old file"));
        rlimit limit = saved;
        // Only the soft limit is lowered, to 1 MiB against a file of 4 MiB. The hard limit stays,
        // so an ordinary user can raise the soft one again after the extraction.
        limit.rlim_cur = 1024 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        RecordingObserver observer;
        Extract(m_root + "/" + file, observer, false);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_ERROR);
        EXPECT_EQ(ReadFile(m_dest + "/large.bin"), "the good old file");
        for (const std::string& line : Snapshot(m_dest))
            EXPECT_EQ(line.find(".part"), std::string::npos) << line;
    }
    std::signal(SIGXFSZ, previous);
}

TEST_F(ArchiveTest, AFileThatCannotTakeItsPlaceEndsAsAnError)
{
    // A folder with content stands where the archive puts a file.
    ASSERT_TRUE(WriteFile(m_dest + "/f/inner.txt", "mine"));
    const std::string archive = Make("place.tar", "gnu", R"([{"name":"f","data":"file"},{"name":"g","data":"g"}])");
    // Has to exist before the extraction, as the message checked below is logged during it.
    tessel_test::ScopedLogCapture capture;
    RecordingObserver observer;
    Extract(archive, observer, false);
    EXPECT_EQ(observer.Last(), ArchiveObserver::ARCHIVE_ERROR);
    EXPECT_EQ(ReadFile(m_dest + "/f/inner.txt"), "mine");
    // The failure of "f" does not stop the run: "g", which follows it, is still put in place,
    // though the run as a whole counts as an error.
    EXPECT_EQ(ReadFile(m_dest + "/g"), "g");
    bool logged = false;
    // The text must match the logged message exactly, including its spelling, and name the full
    // path of the file that could not be placed.
    for (const std::string& text : capture.Log().Texts())
        logged = logged || text.find("Couldnt find file " + m_dest + "/f") != std::string::npos;
    EXPECT_TRUE(logged);
    for (const std::string& line : Snapshot(m_dest))
        EXPECT_EQ(line.find(".part"), std::string::npos) << line;
}

// Does not use Extract, so the helper is created, used and destroyed on the worker thread, and no
// record is written.
TEST_F(ArchiveTest, RunsOffTheMainThread)
{
    const std::string archive = Make("t.zip", "zip", R"([{"name":"d/","type":"dir"},{"name":"d/f","data":"threaded"}])");
    RecordingObserver observer;
    std::thread worker([&] {
        UnzipHelper helper(wxWeakRef<ArchiveObserver>(&observer), nullptr);
        helper.UnzipFile(wxString::FromUTF8(archive), wxString::FromUTF8(m_dest));
    });
    // UnzipFile does its work before it returns, so after the join the events are complete and no
    // other thread touches the observer.
    worker.join();
    EXPECT_TRUE(observer.Finished());
    EXPECT_EQ(ReadFile(m_dest + "/d/f"), "threaded");
}

} // namespace
