# armview in a real headless browser (Debian's Chromium driven by
# playwright-core from tools/armview/node_modules, see scripts/setup-web.sh)
# with the simulated control program, gather and user on the system's ports.
# Screenshots and the programs' logs are kept in browser-artifacts/.
# The model's wrist frames, which the page's drawing of the arm must match.
add_executable(armview_wrist_frames browser/wristFrames.cpp)
target_link_libraries(armview_wrist_frames PRIVATE eom560)
find_program(KA_NODE NAMES node nodejs)
if(KA_NODE)
  add_test(NAME armview_browser_test
    COMMAND ${KA_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/armviewTest.js
      $<TARGET_FILE:armview> $<TARGET_FILE:holdAndMove_sim> $<TARGET_FILE:gather> $<TARGET_FILE:user>
      ${CMAKE_CURRENT_BINARY_DIR}/browser-artifacts $<TARGET_FILE:armview_wrist_frames>)
  set_tests_properties(armview_browser_test PROPERTIES RESOURCE_LOCK ports TIMEOUT 200)
else()
  message(WARNING "node not found: the armview browser test is not built (scripts/setup-deps.sh installs it)")
endif()
