#pragma once
// Batch mode's store and upload of page requests made without the server. Requests are kept in
// "batch.rst" (comm/batchfile.h) and sent later, one by one and in order, through the page-server
// link on the uploader's own thread. What the operator sees (progress, refusals, questions, the
// reply page) goes through UploadUi, which the program runs on its window thread.
//
// Delivery. A record leaves the file only after the server has answered for it. A record that the
// server got but did not answer for (the connection dropped in between) stays and is sent again:
// the browser cannot tell a lost request from a lost answer, and dropping it could lose data.
// So that the server can take it once, every record carries its own key ("_bk"), made when it was
// stored and sent unchanged with every attempt; a server that has seen the key answers again
// without storing it a second time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/batchfile.h"

class CTovikPage;
class ServerCommunication;

namespace batch {

// Upload results.
enum UploadResult : int { kDone = 0, kNoFile = 1, kBadHeader = 2, kNoEvent = 3, kReadStopped = 4 };

// Answers of the communication-error question.
enum ErrorAnswer : int { kRetry = 0, kShowPending = 1, kRetryReset = 2, kOpenMenu = 3 };

class UploadUi {
  public:
    virtual ~UploadUi() = default;
    // The current system-variable query ("_si=..."); any thread.
    virtual std::string SystemQuery() = 0;
    // The progress page with record `current` of `count` (shown, or its text updated).
    virtual void Progress(const std::string& /*name*/, int /*current*/, int /*count*/) {}
    // Link phases 0..4 in the status bar; Clear empties it.
    virtual void Status(int /*phase*/) {}
    virtual void ClearStatus() {}
    // The server refused record `current` with `message`: true retries it, false stops.
    virtual bool Refused(const std::string& /*name*/, const std::string& /*message*/, int /*current*/,
                         int /*count*/) {
        return false;
    }
    // A record before the last was answered with an ordinary page: true goes on with the next.
    virtual bool MoreData(const std::string& /*name*/, int /*left*/) { return true; }
    // Takes a reply page: shows it (`show`) or releases it.
    virtual void TakeReplyPage(CTovikPage* /*page*/, bool /*show*/) {}
    // A communication failure; answers ErrorAnswer. kShowPending and kOpenMenu end the upload.
    virtual int CommError(std::uint32_t /*code*/) { return kShowPending; }
    // The upload thread ends (`sent` records went).
    virtual void Finished(int /*result*/, int /*sent*/) {}
};

class Uploader {
  public:
    Uploader(ServerCommunication* link, std::string path, UploadUi* ui);
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    const std::string& Path() const { return path_; }

    // Stores a page request made offline (`request`: the address with the page's values, without
    // the system variables) for the page `batchName`, with its key, the system variables and the
    // time. While an upload runs the record joins it. The file stays open between records. Returns the number
    // of records waiting, 0 when the record could not be stored (`error` says why).
    int Store(const std::string& batchName, const std::string& request, std::string* error = nullptr);

    // Whether requests wait (BatchFile::HasPending, through the file this uploader holds open).
    bool HasPending(Header* header = nullptr);

    // Starts the upload thread; false when one runs. `quiet`: a try of its own (not asked for by
    // the operator): nothing is shown until the server has answered for the first record, and a
    // communication failure before that ends the try without a question.
    bool Start(bool quiet = false);
    bool Running() const { return running_.load(); }
    // Ends the upload after the record in hand and waits for the thread.
    void Stop();
    // The upload itself (the thread's body; tests call it directly).
    int Run(bool quiet);

    // The request sent for a stored line: the head up to "_si=", the current system variables,
    // and the tail from "&_bi="; "L" goes after the tail of the last record.
    static std::string RebuildRequest(const std::string& line, const std::string& systemQuery, bool last);
    // A record: request, key, system variables, "&_bi=" and the time as HHMMSS.
    static std::string MakeRecord(const std::string& request, const std::string& key,
                                  const std::string& systemQuery, const std::string& hhmmss);
    // A fresh record key: 16 hexadecimal digits from the system's random source.
    static std::string NewKey();

    // The pause between hand-overs while the link is busy.
    int busyRetryMs = 200;

  private:
    struct Reply;
    bool SendOne(const std::string& text, Reply* reply);

    ServerCommunication* link_;
    std::string path_;
    UploadUi* ui_;
    std::mutex fileMutex_;  // the open file and Store
    BatchFile file_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::uint32_t requestNumber_ = 1;
};

}  // namespace batch
