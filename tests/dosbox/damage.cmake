# Damaged carriers run by the real program in DOSBox (damage_case.py): two cut short, two with a
# bit flipped. Included by tests/dosbox/CMakeLists.txt after FMTOK_COM is defined.
foreach(case cut-in-header cut-in-track-5 flip-in-comment flip-in-crc-of-3)
  add_test(NAME dosbox.damage_${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/damage_case.py
            --tool ${CMAKE_BINARY_DIR}/selfdisk --fmtok ${FMTOK_COM} --root ${SELFDISK_SOURCE_ROOT}
            --case ${case})
  set_tests_properties(dosbox.damage_${case} PROPERTIES LABELS dosbox TIMEOUT 150)
endforeach()
