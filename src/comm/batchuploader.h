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
//
// A record that the server refuses (it answers with a message) is set aside: it moves to the
// set-aside file beside the batch (AsidePath), stays there until the operator sends it again, and
// the queue goes on. A try of its own (a quiet one) never takes the screen: it only reports.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // The server refused record `current` with `message`: it was set aside and the queue goes on.
    virtual void SetAside(const std::string& /*name*/, const std::string& /*message*/, int /*current*/,
                          int /*count*/) {}
    // A record before the last was answered with an ordinary page while the operator watches;
    // the next goes at once.
    virtual void MoreData(const std::string& /*name*/, int /*left*/) {}
    // Records still waiting in the batch, after each one that left it.
    virtual void Waiting(int /*count*/) {}
    // A record handed to the link (`text` as sent, `number` its request number), and how the link
    // ended it (0 a reply came, else the failure code).
    virtual void Sent(const std::string& /*text*/, std::uint32_t /*number*/) {}
    virtual void Answered(std::uint32_t /*code*/) {}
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

    // The records set aside (as stored), and sending them again: they go back to the end of the
    // batch. False with `error` when they could not all be moved.
    std::vector<std::string> SetAsideRecords();
    bool RequeueSetAside(std::string* error = nullptr);

    // Starts the upload thread; false when one runs. `quiet`: a try of its own (not asked for by
    // the operator): nothing is shown until the server has answered for the first record, and a
    // communication failure before that ends the try without a question.
    bool Start(bool quiet = false);
    bool Running() const { return running_.load(); }
    // The operator asked to watch: a quiet upload in hand shows its progress from now on.
    void ShowFromNow() { visible_ = true; }
    // Ends the upload after the record in hand and waits for the thread.
    void Stop();
    // The upload itself (the thread's body; tests call it directly).
    int Run(bool quiet);

    // Where a stored line's system variables begin (the "_si" parameter right after the record's
    // key "_bk", else the last "_si" parameter) and where its tail "&_bi=HHMMSS" (or "...L") at the
    // end of the line begins. False when the line is not of that form.
    static bool SplitRecord(const std::string& line, std::size_t* systemStart, std::size_t* tailStart);
    // The request sent for a stored line: the line up to its system variables, the current ones,
    // and the tail; "L" goes after the tail of the last record. A line not of that form goes as
    // it was stored.
    static std::string RebuildRequest(const std::string& line, const std::string& systemQuery, bool last);
    // Whether `sent` carries everything of the stored `line` but its system variables (the head
    // before them and the tail, "L" aside): only then may the line count as sent.
    static bool CarriesRecord(const std::string& line, const std::string& sent);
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
    // Moves a record from the batch to the set-aside file (fileMutex_ held).
    bool SetAsideLocked(const Record& record, const std::string& name, std::string* error);

    ServerCommunication* link_;
    std::string path_;
    UploadUi* ui_;
    std::mutex fileMutex_;  // the open file and Store
    BatchFile file_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> visible_{false};
    std::uint32_t requestNumber_ = 1;
};

}  // namespace batch
