" Vim syntax file
" Language:   Quorvin BASIC scripts (.qvs)
" Install:    copy syntax/qvs.vim and ftdetect/qvs.vim into ~/.vim (or the
"             matching folders of ~/.config/nvim).

if exists("b:current_syntax")
  finish
endif

" Keywords and built-in names are matched without regard to case; '$' is part
" of a name (LEFT$, name$).
syn case ignore
syn iskeyword @,48-57,_,$

syn keyword qvsControl break byref byval call case continue cycle do
syn keyword qvsControl else elseif end endfunction endif endsel endselect endsub
syn keyword qvsControl endtype exit for function gosub goto if import
syn keyword qvsControl in is local loop next nop return select
syn keyword qvsControl step stop sub system then to type until
syn keyword qvsControl wend while def on randomize

syn keyword qvsOperatorWord and div mod not or xor

syn keyword qvsConstant epsilon euler false inf nan null pi tau
syn keyword qvsConstant true

syn keyword qvsType boolean double integer long single string

syn keyword qvsStatement alert append as async at beep bell binary
syn keyword qvsStatement clear close cls color colour data dclear ddel
syn keyword qvsStatement dec delete dict dim dkeys dset erase inc
syn keyword qvsStatement input insert inverse keyremove kill left$ let line
syn keyword qvsStatement locate mat mid$ mxprint name normal open output
syn keyword qvsStatement pause playsound pop preserve print push random read
syn keyword qvsStatement redim restore reverse right$ seek sleep sort sound
syn keyword qvsStatement space spc split swap sync tab using wait

syn keyword qvsFunction abs acos asc asin atan atan2 atn avg
syn keyword qvsFunction base$ bin bin$ cabs cacos carg casin catan
syn keyword qvsFunction ccos ccosh ceil cexp chr$ clog clog10 cnum
syn keyword qvsFunction complex conj cos cosh csin csinh csqrt ctan
syn keyword qvsFunction ctanh date$ den dget dget$ dhas dlen empty
syn keyword qvsFunction eof exp fileexists find fix floor format$ frac
syn keyword qvsFunction freefile hex hex$ iif imag inkey inkey$ instr
syn keyword qvsFunction instrrev int isinf isnan join$ keyexists lbound lcase$
syn keyword qvsFunction left$ len ln loc lof log log10 ltrim$
syn keyword qvsFunction max mid$ min mxadd mxcholesky mxcol mxcols mxcolumns
syn keyword qvsFunction mxcopy mxcross mxdet mxdiag mxdim mxdivel mxdot mxequal
syn keyword qvsFunction mxhadamard mxid mxinv mxiprod mxisum mxjacobi mxlinspace mxlu
syn keyword qvsFunction mxmax mxmean mxmin mxnorm mxones mxorder mxouter mxpow
syn keyword qvsFunction mxpowel mxprint mxprod mxqr mxrank mxreshape mxrnd mxrow
syn keyword qvsFunction mxrows mxscale mxsolve mxsub mxsym mxtrace mxtrans mxvander
syn keyword qvsFunction mxzeros num oct oct$ rabs rat real rect
syn keyword qvsFunction remainder replace$ right$ rinstr rinv rnd round rtrim$
syn keyword qvsFunction seek sgn sin sinh slice$ space$ spc$ sqr
syn keyword qvsFunction sqrt str$ string$ sum tan tanh tell time$
syn keyword qvsFunction timer token$ trim$ ubound ucase$ val word$

" Labels (a name and a colon at the start of a line) and line numbers.
syn match qvsLabel "^\s*\h\w*\$\=:"
syn match qvsLineNumber "^\s*\d\+\ze\(\s\|$\)"

" Numbers, with the rational suffix r and the imaginary suffixes i and j.
syn match qvsNumber "\<\d\+/\d\+r\>"
syn match qvsNumber "\%(\<\d\+\.\=\d*\|\.\d\+\)\%([eE][-+]\=\d*\)\=[rRiIjJ]\="

" Texts: "" is a quote inside a text; a backslash starts an escape (\n, \t, \x41).
syn match qvsEscape contained +\\x\x\x\|\\.\|""+
syn region qvsString start=+"+ skip=+\\\\\|\\"\|""+ end=+"+ contains=qvsEscape

" Comments: an apostrophe or REM to the end of the line, /' ... '/ over lines.
syn match qvsComment "'.*$" contains=qvsTodo
syn match qvsComment "\<rem\>.*$" contains=qvsTodo
syn region qvsComment start="/'" end="'/" contains=qvsTodo
syn keyword qvsTodo contained TODO FIXME XXX

hi def link qvsControl      Statement
hi def link qvsStatement    Statement
hi def link qvsOperatorWord Operator
hi def link qvsConstant     Constant
hi def link qvsType         Type
hi def link qvsFunction     Function
hi def link qvsLabel        Label
hi def link qvsLineNumber   Label
hi def link qvsNumber       Number
hi def link qvsString       String
hi def link qvsEscape       SpecialChar
hi def link qvsComment      Comment
hi def link qvsTodo         Todo

let b:current_syntax = "qvs"
