# tarn_embed_files(<target> <folder> <function>): compiles every file below
# <folder> into <target>, as the table that
#
#   std::vector<TarnRelease::EmbeddedFile> <function>();
#
# returns: one entry per file, named by its path relative to the folder
# ("/" separated, sorted), with its bytes. Files and folders whose names
# begin with "." are left out; a missing or empty folder gives an empty
# table. The table is regenerated when a file changes, and the folder is
# listed again on every build, so adding a file needs no build edit.
#
# The program embeds the framework's default content (content/ at the top of
# the repository: the update screens' UI package, the tip texts) this way,
# and `tarn pack` adds it to every package that does not bring its own.
#
# <function> may be qualified ("tarn::DefaultContent"); the table is then
# defined in that namespace.
include_guard(GLOBAL)

function(tarn_embed_files target folder function)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files.cmake)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  list(FILTER files EXCLUDE REGEX "/\\.")
  string(REPLACE "::" "_" stem "${function}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUTPUT=${output} -DFUNCTION=${function}
            -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Embedding the files of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
