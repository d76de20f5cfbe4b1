// A resource with named children: the inner nodes of the resource tree ("/", "/agent", the
// operation roots, and every resource that holds sub-resources).
//
// Each child is registered in the database under the composite's full key followed by the
// child's name, so the router finds it directly; when the composite gets a new full key, its
// registered children move with it. A child counts as present only while it is registered under
// at least one key: an entry whose child lost every key is treated as empty wherever the
// composite comes across it. Removing a child keeps its name in the map (as an empty entry); only
// ClearChildren erases entries. Names are keys: names that differ only in letter case are one
// child, and children are listed in key (hash) order.
//
// Answers: GET lists the present children ({"<name>": {"link": "<full path>"}, ...}); POST
// answers 200 with an empty object; DELETE unregisters every child, then the composite itself.
// Stored state: {"composite": ["<name>", ...]}, the names of the persistent children (the member
// is named by the type word, so classes built on this one store under their own word).
//
// Threads: the child lock guards the map and is never held while the database is asked for
// anything; a database save takes the database lock and then each composite's child lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "agent/service/resources/EntryOrder.h"
#include "agent/service/resources/Resource.h"

namespace Vedev {

class CompositeResource : public Resource {
 public:
  explicit CompositeResource(const Uri& key);
  // Unregisters every registered child.
  ~CompositeResource() override;

  void OnRegistered(const Uri& newFullKey) override;
  void OnUnregistered() override { ClearChildren(); }
  void WriteJson(json::Object& object) override;
  // The text of WriteJson's state, for the classes of this module, which store nothing but
  // their child names; false for every class built on them elsewhere (it may store more).
  bool AppendStoredText(std::string& text, uint32_t depth) override;
  const char* GetType() const override { return "composite"; }

  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;
  using Resource::Serialize;
  // depth > 0: object[name] = {each present child serialized at depth - 1}; else a link.
  void Serialize(json::Object& object, int32_t depth, const std::string& name) override;

  // Stores the node under its own key (false for no node).
  bool AddChild(UriNode* node) override;
  // The same with the given persistent flag on the name.
  virtual bool AddChild(UriNode* node, bool persistent);
  // The present child of that name; null when there is none.
  Scoped<UriNode> GetChild(const Uri& name) override;
  // Stores, replaces (a database swap) or, with no node, removes the child of that name. An
  // existing child that refuses replacement stays. Always true.
  virtual bool SetChild(const Uri& name, UriNode* node);
  // Restores the child names that WriteJson wrote, as empty persistent entries; the database
  // then links each to the node registered under this composite's key + the name. Anything but
  // an array leaves the map as it is.
  virtual void ReadJson(const json::UnknownElement& element);

  // Unregisters and drops the child of that name; the name stays.
  void RemoveChild(const Uri& name);
  // Unregisters every registered child and erases every entry.
  void ClearChildren();

  // The number of entries, empty ones included.
  size_t ChildEntryCount();
  // The names of every entry, in key order.
  std::vector<Uri> ChildNames();
  // Stores in every entry the node that `find` gives for its name (null for none), without
  // touching the database: the database load links restored children so. `find` is called
  // once, with the names of every entry in key order, and fills `nodes` with theirs in that
  // order. It runs under the child lock: it must not take a lock that is taken before the
  // child lock elsewhere, other than the database lock, which the caller then holds already.
  using ChildFinder =
      std::function<void(const std::vector<const Uri*>& names, std::vector<UriNode*>& nodes)>;
  void LinkChildren(const ChildFinder& find);

 private:
  using Children = std::map<Uri, Scoped<UriNode>>;
  struct NamesText;

  // Whether the entry's child counts as present. An entry whose child is registered nowhere is
  // emptied; its reference moves to `dropped`, to be released once the child lock is free.
  // Child lock held.
  bool KeepIfPresent(Children::value_type& entry, std::vector<Scoped<UriNode>>& dropped);
  // The entry is new in the map / its child may have come or gone: the save order and the kept
  // text of the names follow. Child lock held.
  void OrderInserted(const Children::value_type* entry);
  void NoteNamesEntry(const Children::value_type* entry);
  // Brings the kept text of the names up to date with the entries noted since it was written;
  // false when it must be written anew. Child lock held.
  bool UpdateNamesText();

  // Whether the node's class is one of StoresOnlyChildNames: -1 until the first save asks.
  std::atomic<int8_t> m_namesOnly{-1};
  Quillmar::Lock::RecursiveMutex m_childLock;
  Children m_children;               // guarded by m_childLock
  EntryOrder<Children> m_saveOrder;  // of m_children, for WriteJson; guarded by m_childLock
  // The last text of AppendStoredText, for a composite of many children; guarded by m_childLock
  std::unique_ptr<NamesText> m_namesText;
};

}  // namespace Vedev
