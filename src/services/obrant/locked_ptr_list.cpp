/*
 * Keeps a doubly linked list of data pointers guarded by a critical section, with one shared walk.
 * Rewind puts the cursor at the head, GetNext hands out one item per call and records it as
 * current, and RemoveNode moves both forward off a removed node. Nodes are allocated in blocks of
 * nodesPerBlock and return to a free-node list; only the destructor frees the blocks.
 */
#include "services/obrant/locked_ptr_list.h"

#include <new>

LockedPtrList::LockedPtrList(int nodesPerBlock)
    : head_(nullptr),
      tail_(nullptr),
      count_(0),
      freeNodes_(nullptr),
      blocks_(nullptr),
      // A block of no nodes would never refill the free-node list.
      nodesPerBlock_(nodesPerBlock > 0 ? ULONG(nodesPerBlock) : 1),
      cursor_(nullptr),
      current_(nullptr) {
  InitializeCriticalSection(&lock_);
}

LockedPtrList::~LockedPtrList() {
  DeleteCriticalSection(&lock_);
  head_ = tail_ = cursor_ = current_ = freeNodes_ = nullptr;
  count_ = 0;
  while (blocks_ != nullptr) {
    Node* block = blocks_;
    blocks_ = block->next;
    delete[] block;
  }
}

LockedPtrList::Node* LockedPtrList::TakeFreeNode() {
  if (freeNodes_ == nullptr) {
    // One extra node is allocated: block[0] only links the blocks together for the destructor, and
    // block[1] through block[n] feed the free-node list.
    Node* block = new (std::nothrow) Node[nodesPerBlock_ + 1];
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    blocks_ = block;
    for (ULONG i = nodesPerBlock_; i >= 1; --i) {
      block[i].next = freeNodes_;
      freeNodes_ = &block[i];
    }
  }
  Node* node = freeNodes_;
  freeNodes_ = node->next;
  return node;
}

LockedPtrList::Node* LockedPtrList::AddTail(void* data) {
  CriticalSectionLock guard(&lock_);
  Node* node = TakeFreeNode();
  if (node == nullptr) return nullptr;
  node->next = nullptr;
  node->previous = tail_;
  node->data = data;
  if (tail_ != nullptr)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
  if (current_ == nullptr) current_ = node;
  // A walk that has run past the tail resumes at the appended node.
  if (cursor_ == nullptr) cursor_ = node;
  return node;
}

LockedPtrList::Node* LockedPtrList::Rewind() {
  CriticalSectionLock guard(&lock_);
  cursor_ = head_;
  current_ = head_;
  return head_;
}

void* LockedPtrList::GetNext() {
  if (cursor_ == nullptr) return nullptr;
  CriticalSectionLock guard(&lock_);
  // Another thread may have moved the cursor between the test and the lock.
  if (cursor_ == nullptr) return nullptr;
  current_ = cursor_;
  cursor_ = cursor_->next;
  return current_->data;
}

BOOL LockedPtrList::Remove(void* data) {
  CriticalSectionLock guard(&lock_);
  Node* node = head_;
  while (node != nullptr && node->data != data) node = node->next;
  if (node == nullptr) return FALSE;
  RemoveNode(node);
  return TRUE;
}

void LockedPtrList::RemoveNode(Node* node) {
  // When called from Remove, the lock is taken a second time, which a critical section allows for
  // the thread that owns it.
  CriticalSectionLock guard(&lock_);
  if (node->previous != nullptr)
    node->previous->next = node->next;
  else
    head_ = node->next;
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    tail_ = node->previous;
  // A walk in progress must not step onto a node on the free-node list.
  if (cursor_ == node) cursor_ = node->next;
  if (current_ == node) current_ = node->next;
  --count_;
  node->data = nullptr;
  node->previous = nullptr;
  node->next = freeNodes_;
  freeNodes_ = node;
}
