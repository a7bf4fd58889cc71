" Vim compiler file for Quorvin scripts: `:compiler quorvin` and then `:make`
" checks the current script with `quorvin --check` (nothing runs) and puts
" its syntax errors and warnings in the quickfix list, at their lines.
if exists("current_compiler")
  finish
endif
let current_compiler = "quorvin"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

" A message comes first; the line after it says where: "  at FILE:LINE: text".
CompilerSet makeprg=quorvin\ --check\ %:S\ 2>&1
CompilerSet errorformat=
      \%Z\ \ at\ %f:%l:\ %.%#,
      \%C\ \ in\ %.%#,
      \%WWarning:\ %m,
      \%E%m
