# The simulated ServoToGo board.
target_sources(ka_sim PRIVATE src/KaSimSTGBoard.cpp)
