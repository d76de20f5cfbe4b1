# Lists the Launcher's interface texts with the translation tool, quietly: its notes about code
# it does not parse (templates, namespaces) say nothing about the texts and would only fill the
# build's output. A failure of the tool still fails the build.
#
#   cmake -DLUPDATE=<tool> -DSOURCES=<file listing the sources> -DOUTPUT=<.ts> -P ListTexts.cmake
execute_process(
  COMMAND ${LUPDATE} -silent -locations none -tr-function-alias tr+=Tr @${SOURCES} -ts ${OUTPUT}
  RESULT_VARIABLE result
  OUTPUT_QUIET ERROR_VARIABLE notes)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the interface texts failed (${result}):\n${notes}")
endif()
