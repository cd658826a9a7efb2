// The soak run's two halves (scripts/batch-soak runs them outside CI):
//   batch_soak work DIR    stores and sends records in DIR/batch.rst at random until killed; tells
//                          stdout "W id" before a store, "A id" after it, "T id" when the server
//                          would have answered for the first pending record, "S id" once blanked
//   batch_soak add DIR FIRST COUNT
//                          appends records s<FIRST>..s<FIRST+COUNT-1> to DIR/batch.rst as the browser
//                          stores them offline (scripts/soak/batch_kill.py)
//   batch_soak check DIR LOG
//                          reads what the killed workers told and checks the file: every stored
//                          record not yet answered for is pending, none that was blanked is, each
//                          once and in the order stored, and nothing else is there.
// Exit status 0 when the check holds.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "comm/batchfile.h"

namespace {

std::string idOf(const std::string& record) {
    const std::size_t at = record.find("item=");
    return at == std::string::npos ? std::string() : record.substr(at + 5, record.find('&', at) - at - 5);
}

int work(const std::string& dir) {
    const std::string path = dir + "/batch.rst";
    std::mt19937 random(static_cast<unsigned>(getpid()));
    setvbuf(stdout, nullptr, _IONBF, 0);
    for (unsigned n = 0;; ++n) {
        if (random() % 3 != 0) {
            const std::string id = std::to_string(getpid()) + "-" + std::to_string(n);
            const std::string record =
                "results?_form=counts&item=" + id + "&_bk=" + id + "&_si=SOAK&_bi=120000";
            std::printf("W %s\n", id.c_str());
            if (!batch::BatchFile::Append(path, "soak", record)) return 2;
            std::printf("A %s\n", id.c_str());
        } else {
            batch::BatchFile file;
            if (!file.Open(path)) continue;
            const auto pending = file.Pending();
            if (pending.empty()) continue;
            const std::string id = idOf(pending.front().text);
            std::printf("T %s\n", id.c_str());
            if (!file.MarkSent(pending.front())) return 2;
            std::printf("S %s\n", id.c_str());
        }
    }
}

int check(const std::string& dir, const std::string& log) {
    std::ifstream in(log);
    std::map<std::string, std::size_t> order;  // by "W"
    std::set<std::string> stored, taken, sent;
    std::string what, id;
    while (in >> what >> id) {
        if (what == "W" && !order.count(id)) order[id] = order.size();
        if (what == "A") stored.insert(id);
        if (what == "T") taken.insert(id);
        if (what == "S") sent.insert(id);
    }
    batch::BatchFile file;
    std::vector<std::string> pending;
    if (file.Open(dir + "/batch.rst"))
        for (const auto& r : file.Pending()) pending.push_back(idOf(r.text));
    int faults = 0;
    auto fault = [&faults](const std::string& text) {
        std::fprintf(stderr, "batch_soak: %s\n", text.c_str());
        ++faults;
    };
    std::set<std::string> seen;
    std::size_t last = 0;
    for (const std::string& p : pending) {
        if (!order.count(p)) fault("a record nobody stored: " + p);
        if (!seen.insert(p).second) fault("pending twice: " + p);
        if (sent.count(p)) fault("blanked but pending again: " + p);
        if (order.count(p) && order[p] < last) fault("out of order: " + p);
        if (order.count(p)) last = order[p];
    }
    for (const std::string& s : stored)
        if (!taken.count(s) && !seen.count(s)) fault("lost: " + s);
    if (file.IsOpen() && file.header().count != pending.size())
        fault("the header does not count the records");
    std::printf("batch_soak: %zu stored, %zu sent, %zu pending, %d faults\n", stored.size(), sent.size(),
                pending.size(), faults);
    return faults ? 1 : 0;
}

int add(const std::string& dir, long first, long count) {
    for (long n = first; n < first + count; ++n) {
        const std::string id = "s" + std::to_string(n);
        char key[17];
        std::snprintf(key, sizeof key, "%016lx", static_cast<unsigned long>(n) * 2654435761UL + 77);
        const std::string record =
            "results?_form=counts&item=" + id + "&_bk=" + key + "&_si=SOAK&_ri=1&_bi=120000";
        std::string error;
        if (!batch::BatchFile::Append(dir + "/batch.rst", "count", record, &error)) {
            std::fprintf(stderr, "batch_soak: %s\n", error.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "work" && argc == 3) return work(argv[2]);
    if (mode == "check" && argc == 4) return check(argv[2], argv[3]);
    if (mode == "add" && argc == 5) return add(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr,
                 "usage: batch_soak work DIR | batch_soak check DIR LOG | batch_soak add DIR FIRST COUNT\n");
    return 2;
}
