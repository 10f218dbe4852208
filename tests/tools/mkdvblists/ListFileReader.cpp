/*
 * Turns a transponder list file into a ListFile by letting a Python script walk the bytes and
 * parsing the JSON it prints. The script reports an inconsistent file in its error field and still
 * exits with 0, so a failing process means that Python itself did not get through. All these
 * failures end up in ListFile::error. Callers check that first, because the other fields may then
 * be defaults or cover only part of the file.
 */
#include "tests/tools/mkdvblists/ListFileReader.h"

#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

namespace listcheck {

namespace {

// Walks header, groups and rows; stops with an error where the file is inconsistent.
constexpr const char* kReaderScript = R"PY(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
out = {'size': len(data), 'groups': [], 'error': ''}
def finish(error=''):
    out['error'] = error
    print(json.dumps(out))
    sys.exit(0)
if len(data) < 48:
    finish('shorter than the header')
out['systemType'] = struct.unpack_from('<i', data, 32)[0]
out['groupCount'] = struct.unpack_from('<i', data, 40)[0]
out['reservedZero'] = data[0:32] == bytes(32) and data[36:40] == bytes(4) and data[44:48] == bytes(4)
pos = 48
for g in range(max(out['groupCount'], 0)):
    if pos + 260 > len(data):
        finish('group %d header past the end' % g)
    raw = data[pos:pos + 256]
    nul = raw.find(b'\0')
    stored = raw if nul < 0 else raw[:nul]
    count = struct.unpack_from('<i', data, pos + 256)[0]
    group = {'offset': pos, 'name': stored.decode('cp1252', errors='replace'), 'nameHex': stored.hex(),
             'nameTerminated': nul >= 0, 'namePaddingZero': nul >= 0 and raw[nul:] == bytes(256 - nul),
             'rowCount': count, 'rows': []}
    pos += 260
    if count < 0 or pos + 44 * count > len(data):
        out['groups'].append(group)
        finish('rows of group %d past the end' % g)
    group['rows'] = [list(struct.unpack_from('<11i', data, pos + 44 * i)) for i in range(count)]
    pos += 44 * count
    out['groups'].append(group)
out['end'] = pos
finish('' if pos == len(data) else '%d bytes after the last group' % (len(data) - pos))
)PY";

}  // namespace

// Gives the first group of that name, or null. The pointer leads into groups and lasts only as
// long as that vector is unchanged.
const Group* ListFile::Find(const std::string& name) const
{
    for (const auto& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

std::vector<std::string> ListFile::Names() const
{
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.name);
    return names;
}

ListFile ReadListFile(const std::filesystem::path& file)
{
    ListFile list;
    // With -c the script text takes the place of argv[0], so the file is argv[1].
    const auto r = pravix::testing::RunTool("python3", {"-c", kReaderScript, file.string()});
    if (r.exitCode != 0) {
        list.error = "python3 failed: " + r.err;
        return list;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is no object.
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (!j.is_object()) {
        list.error = "reader output is not JSON: " + r.out.substr(0, 200);
        return list;
    }
    // A missing field must not read as success, hence a default that is not empty.
    list.error = j.value("error", std::string("no error field"));
    list.size = j.value("size", std::int64_t{0});
    // Left out by the script when the file is shorter than its header.
    list.systemType = j.value("systemType", -1);
    list.groupCount = j.value("groupCount", -1);
    list.reservedZero = j.value("reservedZero", false);
    list.end = j.value("end", std::int64_t{0});
    for (const auto& jg : j["groups"]) {
        Group g;
        g.offset = jg["offset"].get<std::int64_t>();
        g.name = jg["name"].get<std::string>();
        g.nameHex = jg["nameHex"].get<std::string>();
        g.nameTerminated = jg["nameTerminated"].get<bool>();
        g.namePaddingZero = jg["namePaddingZero"].get<bool>();
        // The stored count; when the rows would run past the end, rows stays empty beside it.
        g.rowCount = jg["rowCount"].get<std::int32_t>();
        for (const auto& jr : jg["rows"]) {
            Row row{};
            for (std::size_t i = 0; i < row.size() && i < jr.size(); ++i)
                row[i] = jr[i].get<std::int32_t>();
            g.rows.push_back(row);
        }
        list.groups.push_back(std::move(g));
    }
    return list;
}

}  // namespace listcheck
