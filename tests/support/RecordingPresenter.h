#pragma once

#include "platform/core/MessagePresenter.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <deque>

namespace qor::test {

// A message presenter for tests: it records every box it is asked to show
// (from any thread) and answers from a script, else with the request's
// default answer.
//
//   auto boxes = std::make_shared<test::RecordingPresenter>();
//   process.errors().setPresenter(boxes);
//   boxes->script({Answer::No});             // the first yes/no box is answered No
//   ... run the procedure ...
//   ASSERT_EQ(boxes->count(), 1);
//   EXPECT_EQ(boxes->at(0).title, "Confirm Delete");
class RecordingPresenter : public MessagePresenter {
public:
  struct Shown : MessageBoxRequest {
    Answer answer = Answer::Ok;
    QThread* thread = nullptr;  // the thread that asked
  };

  Answer show(const MessageBoxRequest& request) override {
    QMutexLocker lock(&mutex_);
    Shown s;
    static_cast<MessageBoxRequest&>(s) = request;
    s.thread = QThread::currentThread();
    if (!script_.empty()) {
      s.answer = script_.front();
      script_.pop_front();
    } else {
      s.answer = request.defaultAnswer;
    }
    shown_.append(s);
    return s.answer;
  }

  // The answers of the next boxes, in order.
  void script(std::initializer_list<Answer> answers) {
    QMutexLocker lock(&mutex_);
    script_.insert(script_.end(), answers);
  }

  qsizetype count() const {
    QMutexLocker lock(&mutex_);
    return shown_.size();
  }
  Shown at(qsizetype i) const {
    QMutexLocker lock(&mutex_);
    return shown_.at(i);
  }
  QList<Shown> all() const {
    QMutexLocker lock(&mutex_);
    return shown_;
  }
  QStringList texts() const {
    QMutexLocker lock(&mutex_);
    QStringList t;
    for (const Shown& s : shown_) t << s.text;
    return t;
  }
  QStringList titles() const {
    QMutexLocker lock(&mutex_);
    QStringList t;
    for (const Shown& s : shown_) t << s.title;
    return t;
  }
  void clear() {
    QMutexLocker lock(&mutex_);
    shown_.clear();
    script_.clear();
  }

private:
  mutable QMutex mutex_;
  QList<Shown> shown_;
  std::deque<Answer> script_;
};

}  // namespace qor::test
