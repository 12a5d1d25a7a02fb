# The simulated TRC interface card and PC7166 counter card.
target_sources(ka_sim PRIVATE src/KaSimTRCCard.cpp src/KaSimPC7166.cpp)
