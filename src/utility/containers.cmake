# Bounded and unbounded containers: the identifier bitmap, the linked list
# and the hash table built on it.
ka_module(KaBitmap SOURCES KaBitmap.cpp)
ka_module(KaLinkedListImpl SOURCES KaLinkedListImpl.cpp DEPS KaBitmap)
ka_module(KaHashTableImpl SOURCES KaHashTableImpl.cpp DEPS KaLinkedListImpl KaBitmap)
