" Quorvin scripts
autocmd BufRead,BufNewFile *.qvs setfiletype qvs
