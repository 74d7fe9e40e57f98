#include "platform/engine/ReplyReader.h"

#include <functional>
#include <utility>

namespace nectar::engine {

namespace {

void Abort(WebRequest& request) {
  request.isDone = true;
  request.isNetworkError = true;
  request.error = "Request aborted";
  request.read.reset();
}

// A reader that throws leaves the reply unread; the routine sees no result.
template <typename Reader>
std::shared_ptr<void> Guarded(Reader read) {
  try {
    return read();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void ReadNow(WebRequest& request) {
  if (!request.readStream) {
    request.read = Guarded([&] { return request.readReply(request); });
    return;
  }
  request.read = Guarded([&] {
    request.readStream->Read(request.text);
    return request.readStream->Finish(request);
  });
}

ReplyReader::~ReplyReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ReplyReader::Queue(Job job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (job.request) ++waitingRequests_;
    waiting_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake = std::exchange(idle_, false);
  }
  if (wake) wake_.notify_one();
}

std::shared_ptr<ReplyReader::Stream> ReplyReader::StreamOf(const WebRequest& request) {
  auto& stream = streams_[&request];
  if (!stream) stream = std::make_shared<Stream>(Stream{request.readStream});
  return stream;
}

namespace {

// Whether `part` lies in the request's text, reserved whole for the announced body: then the text
// does not move while the rest arrives, and the reading thread reads the part there.
bool InReservedText(const WebRequest& request, std::string_view part, std::size_t announced) {
  const std::string& text = request.text;
  const std::less_equal<const char*> atOrBefore;
  return announced > 0 && text.capacity() >= announced && atOrBefore(text.data(), part.data()) &&
         atOrBefore(part.data() + part.size(), text.data() + text.size());
}

}  // namespace

void ReplyReader::Feed(const RequestRef& request, std::string_view part, std::size_t announced) {
  if (part.empty() || !request->readStream) return;
  auto stream = StreamOf(*request);
  if (stream->fed == 0 && announced > 0) Queue({nullptr, stream, {}, announced});
  stream->fed += part.size();
  Job job;
  job.stream = std::move(stream);
  if (InReservedText(*request, part, announced)) {
    job.inText = part;
    job.holder = request;
  } else {
    job.part = std::string(part);
  }
  Queue(std::move(job));
}

void ReplyReader::Read(RequestRef request) {
  std::shared_ptr<Stream> stream;
  if (request->readStream) {
    stream = StreamOf(*request);
    streams_.erase(request.get());
    // What the transport did not feed: all of the body, or its end.
    if (stream->fed < request->text.size()) Queue({nullptr, stream, request->text.substr(stream->fed)});
  }
  Queue({std::move(request), std::move(stream), {}});
}

void ReplyReader::Drop(const WebRequest& request) {
  const auto it = streams_.find(&request);
  if (it == streams_.end()) return;
  const std::shared_ptr<Stream> stream = std::move(it->second);
  streams_.erase(it);
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [&](const Job& job) { return !job.request && job.stream == stream; });
}

std::vector<RequestRef> ReplyReader::TakeRead() {
  std::vector<std::pair<RequestRef, std::shared_ptr<void>>> read;
  {
    std::lock_guard lock(mutex_);
    read.swap(read_);
  }
  // Completed here, on the main thread, which is where isDone is watched.
  std::vector<RequestRef> done;
  done.reserve(read.size());
  for (auto& [request, result] : read) {
    request->read = std::move(result);
    request->isDone = true;
    done.push_back(std::move(request));
  }
  return done;
}

std::vector<RequestRef> ReplyReader::CancelAll() {
  streams_.clear();
  std::lock_guard lock(mutex_);
  std::vector<RequestRef> cancelled;
  for (auto& job : waiting_)
    if (job.request) cancelled.push_back(std::move(job.request));
  waiting_.clear();
  waitingRequests_ = 0;
  for (auto& [request, result] : read_) cancelled.push_back(std::move(request));
  read_.clear();
  // The one being read is ended now; its reader's result is dropped when it returns.
  if (reading_) cancelled.push_back(std::exchange(reading_, nullptr));
  for (auto& request : cancelled) Abort(*request);
  return cancelled;
}

std::size_t ReplyReader::pending() const {
  std::lock_guard lock(mutex_);
  return waitingRequests_ + (reading_ ? 1 : 0) + read_.size();
}

std::shared_ptr<void> ReplyReader::Finish(const WebRequest& request, Stream* stream) {
  if (!stream) return Guarded([&] { return request.readReply(request); });
  if (stream->broken) return nullptr;
  return Guarded([&] { return stream->reader->Finish(request); });
}

void ReplyReader::ReadPart(Job& job) {
  Stream& stream = *job.stream;
  if (stream.broken) return;
  try {
    if (!job.part.empty())
      stream.reader->Read(job.part);
    else if (!job.inText.empty())
      stream.reader->Read(job.inText);
    else
      stream.reader->Expect(job.announced);
  } catch (...) {
    stream.broken = true;
  }
}

bool ReplyReader::NothingWaiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.empty();
}

void ReplyReader::ReadAhead(Stream& stream) {
  if (stream.broken) return;
  try {
    stream.reader->ReadAhead();
  } catch (...) {
    stream.broken = true;
  }
}

void ReplyReader::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    idle_ = true;
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    idle_ = false;
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    if (!job.request) {
      lock.unlock();
      const bool piece = !job.part.empty() || !job.inText.empty();  // else the announced length
      ReadPart(job);
      // A copied piece is freed here, off the main thread. A request whose text this thread holds
      // last is freed here too: one that ended meanwhile, whose callback is already gone.
      job.part = {};
      if (piece && NothingWaiting()) ReadAhead(*job.stream);
      job = {};
      lock.lock();
      continue;
    }
    --waitingRequests_;
    reading_ = job.request;
    lock.unlock();
    std::shared_ptr<void> result = Finish(*job.request, job.stream.get());
    RequestRef request = std::move(job.request);
    job = {};
    lock.lock();
    if (reading_ != request) continue;  // cancelled meanwhile
    reading_.reset();
    read_.push_back({std::move(request), std::move(result)});
  }
}

}  // namespace nectar::engine
