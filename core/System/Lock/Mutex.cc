#include "core/System/Lock/Mutex.h"

#include "core/System/Lock/Once.h"

namespace Quillmar::Lock {
namespace {

// The one attribute object every mutex is made with; it lives until the process ends.
constinit OnceFlag g_attributeOnce;
pthread_mutexattr_t g_attribute;

void MakeAttribute(void*) {
  pthread_mutexattr_init(&g_attribute);
  pthread_mutexattr_settype(&g_attribute, PTHREAD_MUTEX_RECURSIVE);
}

}  // namespace

int MutexCreate(Mutex* mutex) {
  CallOnce(g_attributeOnce, MakeAttribute, nullptr);
  return pthread_mutex_init(mutex, &g_attribute);
}

}  // namespace Quillmar::Lock
