# Fails the build when a form names a picture that the product's resource folder lacks.
#
#   cmake -DPRODUCT=qor -DFORMS="<form>;..." -DNAMES="<resource name>;..." -DSTAMP=<file>
#         -P CheckFormResources.cmake
#
# A form names a resource in its style sheets ("url(:/qor/button.png)") and in picture
# properties (":/qor/logo.png", ":logo_beta.png"). ":/<folder>/<name>" must be <name> in the
# folder of PRODUCT; a bare ":<name>" resolves in the product's folder as the Launcher resolves it.
set(missing)
foreach(form ${FORMS})
  file(READ ${form} text)
  string(REGEX MATCHALL "url\\(:[^)\"' ]+\\)" urls "${text}")
  string(REGEX MATCHALL ">:[^<\"' ]+\\.(png|jpg|svg)<" properties "${text}")
  foreach(reference ${urls} ${properties})
    string(REGEX REPLACE "^(url\\(|>)" "" path "${reference}")
    string(REGEX REPLACE "(\\)|<)$" "" path "${path}")
    if(path MATCHES "^:/([^/]+)/(.+)$")
      set(folder ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
    else()
      set(folder ${PRODUCT})
      string(SUBSTRING "${path}" 1 -1 name)
    endif()
    list(FIND NAMES "${name}" at)
    if(NOT folder STREQUAL PRODUCT OR at EQUAL -1)
      get_filename_component(form_name ${form} NAME)
      list(APPEND missing "${PRODUCT}/${form_name}: ${path}")
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "Forms name resources the build does not make:\n  ${lines}")
endif()
file(WRITE ${STAMP} "ok\n")
