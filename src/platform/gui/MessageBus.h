#pragma once
// The typed message bus in place of the framework's default message manager: senders post a
// message object, every subscriber of exactly that type gets it, synchronously and in the order
// of subscription. UI thread only. A subscriber may unsubscribe itself (or others) while a
// message is being delivered; the subscribers of that delivery were fixed when it began, and
// one that was removed meanwhile is skipped.
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

class TMessageBus {
public:
  // The process-wide bus.
  static TMessageBus &Default();

  template <typename T> int Subscribe(std::function<void(const T &)> AHandler)
  {
    auto h = std::make_shared<THandler>();
    h->Id = ++FNaechsteId;
    h->Fn = [f = std::move(AHandler)](const void *AMessage) { f(*static_cast<const T *>(AMessage)); };
    FHandler[std::type_index(typeid(T))].push_back(h);
    return h->Id;
  }
  // Removes one subscription; unknown ids are ignored.
  void Unsubscribe(int AId);

  template <typename T> void Send(const T &AMessage) { Zustellen(std::type_index(typeid(T)), &AMessage); }

  int SubscriberCount() const;

private:
  struct THandler {
    int Id = 0;
    bool Aktiv = true;
    std::function<void(const void *)> Fn;
  };
  void Zustellen(std::type_index ATyp, const void *AMessage);
  std::map<std::type_index, std::vector<std::shared_ptr<THandler>>> FHandler;
  int FNaechsteId = 0;
};
